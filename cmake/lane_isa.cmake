# Code built for one vector instruction set of the lane engine: its compiler
# flags, its width (doubles per register) and a namespace of its own, so that
# nothing compiled for one set is shared with code built for another.
#   isa: avx2 (4 lanes, with FMA) or avx512 (8 lanes: F, DQ and VL).
function(rtsim_lane_isa target isa namespace)
  if(isa STREQUAL "avx2")
    target_compile_options(${target} PRIVATE -mavx2 -mfma)
    target_compile_definitions(${target} PRIVATE RTSIM_LANE_WIDTH=4 RTSIM_LANE_NAMESPACE=${namespace})
  elseif(isa STREQUAL "avx512")
    target_compile_options(${target} PRIVATE -mavx512f -mavx512dq -mavx512vl -mavx2 -mfma)
    target_compile_definitions(${target} PRIVATE RTSIM_LANE_WIDTH=8 RTSIM_LANE_NAMESPACE=${namespace})
  else()
    message(FATAL_ERROR "no lane instruction set ${isa}")
  endif()
endfunction()
