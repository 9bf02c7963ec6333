#!/bin/bash
# zevuva-farm on a real Slurm: a one-node cluster on localhost (munge,
# slurmctld, slurmd) in a temporary directory. A 24-frame sequence in 4
# chunks must match one local render bit for bit; a chunk cancelled mid-run
# and re-submitted renders only its missing frames; a chunk whose output
# cannot be written fails with that reason, or is requeued by Slurm and
# then succeeds.
# Needs root (the daemons), slurm-wlm and munge. Usage: slurm_test.sh BINDIR
set -euo pipefail

bin=$(cd "$1" && pwd)
farm=$bin/zevuva-farm
render=$bin/zevuva-render
node=zevuvatest

say() { printf 'slurm test, %3d s: %s\n' "$SECONDS" "$*"; }
fail() {
  printf 'slurm test: FAILED: %s\n' "$*" >&2
  exit 1
}

dir=$(mktemp -d /tmp/zevuva-slurm.XXXXXX)
pids=()
mounts=()
cleanup() {
  local rc=$?
  if ((${#pids[@]})); then
    scancel --user="$(id -un)" 2>/dev/null || true
    for _ in $(seq 60); do
      [[ -z $(squeue -h 2>/dev/null) ]] && break
      sleep 0.5
    done
    kill "${pids[@]}" 2>/dev/null || true
    wait "${pids[@]}" 2>/dev/null || true
  fi
  if ((rc != 0)); then
    for log in "$dir"/slurmctld.log "$dir"/slurmd.log "$dir"/logs*/*.log; do
      [[ -f $log ]] && printf -- '--- %s\n' "$log" >&2 && tail -n 15 "$log" >&2
    done
  fi
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

# A port nothing listens on: bash's own connect fails there.
free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p" && return; }
  done
}

# --- the cluster --------------------------------------------------------
mkdir -p "$dir/state" "$dir/spool"
mungekey --create --keyfile="$dir/munge.key"
munged -F --force --socket="$dir/munge.sock" --key-file="$dir/munge.key" --pid-file="$dir/munged.pid" \
  --log-file="$dir/munged.log" --seed-file="$dir/munged.seed" >"$dir/munged.out" 2>&1 &
pids+=($!)
wait_for 10 test -S "$dir/munge.sock" || fail "munged did not start"

ctld_port=$(free_port)
slurmd_port=$(free_port)
cat >"$dir/slurm.conf" <<EOF
ClusterName=zevuvatest
SlurmctldHost=$(hostname -s)(127.0.0.1)
SlurmUser=root
SlurmdUser=root
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
AuthType=auth/munge
AuthInfo=socket=$dir/munge.sock
CredType=cred/munge
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
ReturnToService=2
NodeName=$node NodeHostname=$(hostname -s) NodeAddr=127.0.0.1 CPUs=4 State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$dir/slurm.conf
slurmctld -D -i >"$dir/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -N "$node" >"$dir/slurmd.out" 2>&1 &
pids+=($!)
node_idle() { [[ $(sinfo -h -n "$node" -o %t 2>/dev/null) == idle ]]; }
wait_for 30 node_idle || fail "the node did not come up"
say "cluster up on ports $ctld_port and $slurmd_port"

# --- the footage ------------------------------------------------------
# The demo scene as an 8-bit PNG: its values end at 1.0, so no extreme
# highlights; every frame of the sequence is that plate.
cd "$dir"
"$render" --quiet --threads 4 --demo demo
"$render" --quiet --set mix=0 --depth 8 demo/before.exr plate.png
for f in $(seq 1 24); do ln -s plate.png "in.$(printf %04d "$f").png"; done
look=(--set eingangsraum=Linear --set korn=0.5 --set halation=0.4 --depth half)
mkdir ref
"$render" --quiet --threads 4 "${look[@]}" in.####.png ref/o.####.exr

# A name a shell would run if the job script did not quote it.
# shellcheck disable=SC2016
out='out $(touch pwned) "x"'

# Submits through zevuva-farm into $1 with logs in $2; prints the job id.
submit() {
  "$farm" slurm --chunk 6 --frames 1-24 --cpus 1 --log-dir "$2" "${look[@]}" in.####.png "$1/o.####.exr"
}
# Waits for the job to leave the queue; its status exit code in $finished.
finish() {
  local deadline=$((SECONDS + 300))
  while :; do
    finished=0
    "$farm" status "$1" --log-dir "$2" >"$dir/status.txt" || finished=$?
    ((finished != 3)) && return
    ((SECONDS < deadline)) || fail "job $1 still running after 300 s"
    sleep 0.5
  done
}
same_as_reference() {
  local f
  for f in $(seq -f %04g 1 24); do
    [[ -f $1/o.$f.exr ]] || fail "$1: frame $f missing"
    cmp -s "ref/o.$f.exr" "$1/o.$f.exr" || fail "$1: frame $f differs from the local render"
  done
}

# --- 24 frames in 4 chunks, bit for bit ------------------------------------
mkdir "$out"
job=$(submit "$out" logs)
finish "$job" logs
((finished == 0)) || fail "job $job: $(cat status.txt)"
same_as_reference "$out"
[[ ! -e pwned ]] || fail "a file name was run as a command"
for range in 1-6 7-12 13-18 19-24; do
  grep -q '^zevuva-farm: exit 0$' "logs/$job.frames-$range.log" || fail "no log of frames $range"
done
say "job $job: 24 frames in 4 tasks, identical to the local render"

# --- cancel a chunk mid-run, re-submit -------------------------------------
mkdir again
job=$(submit again logs2)
wait_for 120 test -f again/o.0013.exr || fail "chunk 13-18 did not start"
scancel "${job}_2"
finish "$job" logs2
((finished == 1)) || fail "job $job with a cancelled chunk: status $finished, $(cat status.txt)"
grep -q 'frames 13-18 .*CANCELLED' status.txt || fail "status does not name the cancelled chunk: $(cat status.txt)"
missing=()
for f in $(seq -f %04g 13 18); do [[ -f again/o.$f.exr ]] || missing+=("$f"); done
((${#missing[@]})) || fail "chunk 13-18 finished before the cancel reached it"
shopt -s dotglob
for f in again/*; do
  [[ $f =~ ^again/o\.[0-9]{4}\.exr$ ]] || fail "the cancel left $f behind"
done
shopt -u dotglob
stat -c '%n %.9Y' again/* >before.txt

rejob=$(submit again logs2)
finish "$rejob" logs2
((finished == 0)) || fail "re-submitted job $rejob: $(cat status.txt)"
same_as_reference again
# Only the missing frames were written again: every earlier frame keeps its
# time stamp, and the task of 13-18 rendered exactly the missing ones.
[[ $(stat -c '%n %.9Y' again/* | grep -c -F -x -f before.txt) == $((24 - ${#missing[@]})) ]] ||
  fail "frames that existed were written again"
grep -q "^zevuva-render: ${#missing[@]} frames\? in [0-9.]* s ($((6 - ${#missing[@]})) existing skipped)" \
  "logs2/$rejob.frames-13-18.log" || fail "the re-submitted chunk did not render just frames ${missing[*]}"
for range in 1-6 7-12 19-24; do
  grep -q 'nothing to do, all 6 outputs exist' "logs2/$rejob.frames-$range.log" || fail "chunk $range rendered again"
done
say "job $job: chunk 13-18 cancelled with frames ${missing[*]} missing; job $rejob rendered only those"

# --- an output that cannot be written: the status says so, Slurm requeues --
# A full file system as the output directory: no frame can be written
# (exit 5), which a later attempt may not meet. Root writes through any
# permission, and a name in the way or a missing directory would be a
# mistake in the command (exit 2).
full_disk() {
  mkdir -p "$1"
  mount -t tmpfs -o size=32m tmpfs "$1"
  mounts+=("$dir/$1")
  dd if=/dev/zero of="$1/filler" bs=1M 2>/dev/null || true
}
full_disk never
job=$("$farm" slurm --chunk 2 --frames 1-2 --cpus 1 --retries 0 --log-dir logs3 "${look[@]}" in.####.png never/o.####.exr)
finish "$job" logs3
((finished == 1)) || fail "job $job writing onto a full disk: status $finished, $(cat status.txt)"
grep -q 'frames 1-2  failed: an output file could not be written .*(exit 5)' status.txt ||
  fail "status does not give the failed write as the reason: $(cat status.txt)"
! grep -q requeue "logs3/$job.frames-1-2.log" || fail "requeued with --retries 0"
say "job $job: exit 5 without retries, reported as a failed write"

full_disk later
job=$("$farm" slurm --chunk 2 --frames 1-2 --cpus 1 --log-dir logs3 "${look[@]}" in.####.png later/o.####.exr)
requeued() { [[ $(squeue -h -j "${job}_0" -o %T) == PENDING ]] && grep -q 'exit 5' "logs3/$job.frames-1-2.log" 2>/dev/null; }
wait_for 60 requeued || fail "the failed task was not requeued"
rm later/filler
# Slurm holds a requeued job back for two minutes; the test does not wait.
# But a start within the second of the requeue is refused: the old run's
# credential is revoked by time, to the second.
sleep 2
scontrol update JobId="${job}_0" StartTime=now
finish "$job" logs3
((finished == 0)) || fail "requeued job $job: $(cat status.txt)"
grep -q 'attempt 2 on' "logs3/$job.frames-1-2.log" || fail "no second attempt in the log"
for f in 0001 0002; do
  cmp -s "ref/o.$f.exr" "later/o.$f.exr" || fail "frame $f of the requeued task differs from the local render"
done
say "job $job: exit 5, requeued by Slurm, done on attempt 2"
# --- log paths with %, \ and spaces -----------------------------------------
# sbatch reads --output as a pattern: "%" starts a replacement, and a
# backslash anywhere turns them off and is dropped. A job submitted from a
# directory with all three (the default log directory is under it), and one
# with a log directory with "%" only, run and keep their logs where they are.
weird='sub 100%A \x'
mkdir -p "$weird/out"
job=$(cd "$weird" && "$farm" slurm --chunk 1 --frames 1-2 --cpus 1 "${look[@]}" "$dir/in.####.png" out/o.####.exr)
finish "$job" "$weird/zevuva-farm-logs"
((finished == 0)) || fail "job $job from '$weird': $(cat status.txt)"
for f in 0001 0002; do
  cmp -s "ref/o.$f.exr" "$weird/out/o.$f.exr" || fail "frame $f of job $job differs from the local render"
done
shared=$(sed -n 's/^# zevuva-farm .* slurm-log=\(.*\)$/\1/p' "$weird/zevuva-farm-logs/$job.job.sh")
[[ $shared != per-task && -f $weird/zevuva-farm-logs/$shared ]] || fail "no Slurm log '$shared' in '$weird/zevuva-farm-logs'"
grep -q "(Slurm job [0-9]*)" "$weird/zevuva-farm-logs/$job.frames-1-1.log" || fail "the chunk log does not name its Slurm job"
percent='logs 50%a %%'
job=$("$farm" slurm --chunk 1 --frames 1-2 --cpus 1 --log-dir "$percent" "${look[@]}" in.####.png "$weird/out/p.####.exr")
finish "$job" "$percent"
((finished == 0)) || fail "job $job with logs in '$percent': $(cat status.txt)"
for t in 0 1; do
  [[ -f "$percent/$job.task-$t.slurm.log" ]] || fail "no Slurm log of task $t in '$percent': $(ls "$percent")"
done
say "jobs with '%', '\\' and spaces in their log paths ran and kept their logs there"

# --- the controller down: a pending chunk is unknown, not failed -------------
job=$("$farm" slurm --chunk 2 --frames 1-2 --cpus 1 --sbatch=--hold --log-dir logs4 "${look[@]}" in.####.png held/o.####.exr)
kill "${pids[1]}"
wait "${pids[1]}" || true
code=0
"$farm" status "$job" --log-dir logs4 >status.txt || code=$?
((code == 4)) || fail "status with the controller down: exit $code, $(cat status.txt)"
grep -q 'frames 1-2  unknown: Slurm does not answer' status.txt || fail "status does not say unknown: $(cat status.txt)"
say "job $job: with the controller down its pending chunk is unknown (exit 4)"
say "passed"
