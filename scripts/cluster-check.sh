#!/usr/bin/env bash
# Proves the cluster recipes of docs/cluster.md with the real engines: brings up
# a one-node Slurm cluster on this machine (its own munge key, munged,
# slurmctld and slurmd, all in a temporary folder), submits the job array of
# docs/cluster.md, and checks that the joined shards are byte for byte the
# direct run; then the same with GNU parallel; then the same for the rtsim-fit
# job array of docs/cluster.md on a study simulated here. Every daemon it started is
# stopped when it ends. Needs root (the daemons) and Debian 12; installs
# slurm-wlm, munge and parallel when they are missing.
#
# Environment: RTSIM_CLUSTER_TIMEOUT, seconds the job array may take (300);
# RTSIM_APT_LOCK, a file to hold with flock while installing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
timeout_seconds=${RTSIM_CLUSTER_TIMEOUT:-300}
started=$(date +%s)

say() { echo "cluster-check: $*"; }
fail() {
  echo "cluster-check: FAILED: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || fail "run it as root: it starts munged, slurmctld and slurmd"

missing=()
for pkg in slurm-wlm munge parallel; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]}"
  lock=()
  [ -n "${RTSIM_APT_LOCK:-}" ] && lock=(flock "$RTSIM_APT_LOCK")
  "${lock[@]}" apt-get update -qq
  "${lock[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ ! -x build/rtsim-batch ] || [ ! -x build/rtsim-fit ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j "$(nproc)" --target rtsim-batch rtsim-fit
fi
export RTSIM_BATCH="$root/build/rtsim-batch"
export RTSIM_FIT="$root/build/rtsim-fit"

work=$(mktemp -d /tmp/rtsim-cluster.XXXXXX)
chmod 0755 "$work"
daemons=()
stop_all() {
  local pidfile pid
  for pidfile in "${daemons[@]}"; do
    pid=$(cat "$pidfile" 2>/dev/null || true)
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  for pidfile in "${daemons[@]}"; do
    pid=$(cat "$pidfile" 2>/dev/null || true)
    for _ in $(seq 50); do
      [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
  done
  rm -rf "$work"
}
trap stop_all EXIT

# Two free TCP ports on the loopback for slurmctld and slurmd.
read -r ctld_port slurmd_port < <(python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])')

# munge: a key of its own, a socket in the work folder.
mkdir -p "$work/munge"
chmod 0700 "$work/munge"
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none
chmod 0400 "$work/munge/munge.key"
munged --force --key-file="$work/munge/munge.key" --socket="$work/munge/socket" \
  --pid-file="$work/munge/munged.pid" --log-file="$work/munge/munged.log" --seed-file="$work/munge/seed"
daemons+=("$work/munge/munged.pid")

mkdir -p "$work/state" "$work/spool" "$work/jobs"
cat >"$work/slurm.conf" <<EOF
ClusterName=rtsimcheck
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
AuthType=auth/munge
AuthInfo=socket=$work/munge/socket
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SwitchType=switch/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
JobCompType=jobcomp/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
NodeName=rtsimnode NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=check Nodes=rtsimnode Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF="$work/slurm.conf"
slurmctld -i
daemons+=("$work/slurmctld.pid")
slurmd -N rtsimnode
daemons+=("$work/slurmd.pid")

for _ in $(seq 100); do
  state=$(sinfo -h -N -o '%T' 2>/dev/null || true)
  [ "$state" = "idle" ] && break
  sleep 0.2
done
[ "$state" = "idle" ] || fail "the Slurm node did not come up (state '$state'); see $work/*.log"
say "one-node Slurm cluster up after $(($(date +%s) - started)) s"

# The sweep file and the job script of docs/cluster.md, run where they say.
cd "$work/jobs"
# A block between "<!-- NAME begins -->" and "<!-- NAME ends -->", without its fences.
block() { sed -n "/<!-- $1 begins -->/,/<!-- $1 ends -->/p" "$root/docs/cluster.md" | sed '1,2d;$d' | sed '$d'; }
block sweep.csv >sweep.csv
block sweep.sbatch >sweep.sbatch
grep -q '^#SBATCH --array=1-4$' sweep.sbatch || fail "no job script found in docs/cluster.md"
[ "$(head -1 sweep.csv)" = "A,a1,c1" ] || fail "no sweep file found in docs/cluster.md"
run=(--parameters sweep.csv --series 2000 --reactions 20 --seed 20261214 --format csv)
"$RTSIM_BATCH" "${run[@]}" >direct.csv
"$RTSIM_BATCH" summarize --parameters sweep.csv direct.csv >direct-summary.txt
# The run's summary leads with '#' lines naming the run, which summarize,
# knowing no seed, leaves out.
"$RTSIM_BATCH" --parameters sweep.csv --series 2000 --reactions 20 --seed 20261214 | grep -v '^#' >direct-run-summary.txt
cmp -s direct-summary.txt direct-run-summary.txt || fail "summarize differs from the run's own summary"

slurm_started=$(date +%s)
if ! timeout "$timeout_seconds" sbatch --wait --quiet sweep.sbatch; then
  cat rtsim-sweep-*.log >&2 2>/dev/null || true
  fail "the job array failed or took more than $timeout_seconds s"
fi
for i in $(seq 1 4); do cat "shard-$i.csv"; done >slurm.csv
cmp slurm.csv direct.csv || fail "the joined Slurm shards differ from the direct run"
"$RTSIM_BATCH" summarize --parameters sweep.csv slurm.csv | cmp -s - direct-summary.txt ||
  fail "the summary of the Slurm shards differs"
say "Slurm job array of 4 shards: joined output equal to the direct run ($(wc -l <slurm.csv) lines), $(($(date +%s) - slurm_started)) s"

parallel --keep-order -j 4 \
  "$RTSIM_BATCH" --parameters sweep.csv --series 2000 --reactions 20 --seed 20261214 \
  --format csv --threads 1 --shard {}/4 ::: 1 2 3 4 >parallel.csv
cmp parallel.csv direct.csv || fail "the GNU parallel shards differ from the direct run"
say "GNU parallel, 4 shards: joined output equal to the direct run"

# A study of three participants, one per parameter set, fitted by the job
# array of docs/cluster.md (four shards for three participants: one gets none)
# with point estimates only, to be quick.
"$RTSIM_BATCH" --parameters sweep.csv --series 6 --reactions 25 --seed 20261214 --format csv >study.csv
block fit.sbatch | sed 's/--bootstrap 200/--bootstrap 0/' >fit.sbatch
grep -q '^#SBATCH --array=1-4$' fit.sbatch && grep -q -- '--bootstrap 0 ' fit.sbatch ||
  fail "no rtsim-fit job script found in docs/cluster.md"
fit_run=(study.csv --seed 20261214 --bootstrap 0 --format csv)
"$RTSIM_FIT" "${fit_run[@]}" >fit-direct.csv
[ "$(grep -c ',converged,' fit-direct.csv)" -eq 3 ] || fail "the direct fit has not three participants"
fit_started=$(date +%s)
if ! timeout "$timeout_seconds" sbatch --wait --quiet fit.sbatch; then
  cat rtsim-fit-*.log >&2 2>/dev/null || true
  fail "the rtsim-fit job array failed or took more than $timeout_seconds s"
fi
for i in $(seq 1 4); do cat "fit-$i.csv"; done >fit-slurm.csv
cmp fit-slurm.csv fit-direct.csv || fail "the joined Slurm fit shards differ from the direct fit"
say "rtsim-fit job array of 4 shards: joined output equal to the direct fit, $(($(date +%s) - fit_started)) s"

parallel --keep-order -j 4 "$RTSIM_FIT" "${fit_run[@]}" --threads 1 --shard {}/4 ::: 1 2 3 4 >fit-parallel.csv
cmp fit-parallel.csv fit-direct.csv || fail "the GNU parallel fit shards differ from the direct fit"
say "rtsim-fit with GNU parallel, 4 shards: joined output equal to the direct fit"

cd "$root"
say "passed in $(($(date +%s) - started)) s"
