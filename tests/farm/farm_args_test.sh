#!/bin/bash
# zevuva-farm refuses a bad job before it reaches sbatch, with exit code 2
# and a message naming the mistake. Usage: farm_args_test.sh ZEVUVA_FARM
set -uo pipefail
farm=$1
# Should a check fail to stop a job, no cluster may take it.
export SLURM_CONF=/nonexistent
failures=0
# expected message | arguments
while IFS='|' read -r expect args; do
  read -r -a argv <<<"$args"
  message=$("$farm" "${argv[@]}" 2>&1 >/dev/null)
  code=$?
  if ((code != 2)) || [[ $message != *"$expect"* ]]; then
    printf 'FAILED: zevuva-farm %s\n  exit %s, said: %s\n  wanted exit 2 and: %s\n' "$args" "$code" "$message" "$expect"
    failures=$((failures + 1))
  fi
done <<'CASES'
--chunk needs the frames per task|slurm --frames 1-10 in.####.exr out.####.exr
--chunk needs the frames per task|slurm --chunk 0 --frames 1-10 in.####.exr out.####.exr
--chunk needs a whole number|slurm --chunk ten --frames 1-10 in.####.exr out.####.exr
--frames needs a range A-B|slurm --chunk 5 in.####.exr out.####.exr
--frames needs a range A-B|slurm --chunk 5 --frames 1-10,20 in.####.exr out.####.exr
the first frame comes after the last|slurm --chunk 5 --frames 20-10 in.####.exr out.####.exr
--mem needs a whole number above 0 with a unit|slurm --chunk 5 --frames 1-10 --mem 4096 in.####.exr out.####.exr
--mem needs a whole number above 0 with a unit|slurm --chunk 5 --frames 1-10 --mem 0G in.####.exr out.####.exr
--mem needs a whole number above 0 with a unit|slurm --chunk 5 --frames 1-10 --mem=000M in.####.exr out.####.exr
--threads is set from --cpus|slurm --chunk 5 --frames 1-10 --threads 8 in.####.exr out.####.exr
--memory is set from --cpus and --mem|slurm --chunk 5 --frames 1-10 --memory 8G in.####.exr out.####.exr
needs INPUT and OUTPUT|slurm --chunk 5 --frames 1-10 out.####.exr
needs INPUT and OUTPUT|slurm --chunk 5 --frames 1-10 --set korn=0.5 out.####.exr
needs INPUT and OUTPUT|slurm --chunk 5 --frames 1-10 --quiet --params look.txt --depth half out.####.exr
needs INPUT and OUTPUT|slurm --chunk 5 --frames 1-10 --set=korn=0.5 --lens-set
too many file names|slurm --chunk 5 --frames 1-10 in.####.exr out.####.exr -- more.exr
--log-dir needs a value|slurm --chunk 5 --frames 1-10 in.####.exr out.####.exr --log-dir
status needs a JOBID|status --log-dir logs
usage: zevuva-farm|render --chunk 5
CASES
((failures == 0))
