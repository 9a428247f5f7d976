#include "model/checked.h"

namespace checked {

// Out of line, so that the checks inlined into the formulas stay small.
void raise(const char* text) { throw ArithmeticError(text); }

}  // namespace checked
