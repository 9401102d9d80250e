# SPDX-License-Identifier: GPL-3.0-or-later
# What bench/film-match and bench/film-match-wine share: the two-hour film, made once and kept,
# its subtitles, and the timing of one run. Sourced with `bench` (its folder), `films`, `codec`
# and `work` (a folder of the caller's) set; sets `film` and writes ${work}/film.srt.
mkdir -p "${films}"
film="${films}/film-${codec}.mkv"
if [ ! -s "${film}.truth" ]; then
  case "${codec}" in
    aac) encoder=(-c:a aac -b:a 160k) surround=() ;;
    ac3) encoder=(-c:a ac3 -b:a 448k) surround=(--surround) ;;
    *) echo "film-match: no such codec: ${codec}" >&2 && exit 2 ;;
  esac
  echo "film-match: making a two-hour film (once)..." >&2
  "${bench}/../testing/make-film" --seed 21 --lines 1330 "${surround[@]}" "${film}" \
    "${encoder[@]}" >"${film}.truth.partial"
  mv "${film}.truth.partial" "${film}.truth"
fi

# The lines as subtitles: t_film = 25/23.976 t + 2.2 s, and 40 s more from the film's hour on.
python3 - "${film}.truth" "${work}/film.srt" <<'PYTHON'
import sys
k = 25 / 23.976
def stamp(t):
    t = max(0, int(round(t)))
    return "%02d:%02d:%02d,%03d" % (t // 3600000, t // 60000 % 60, t // 1000 % 60, t % 1000)
with open(sys.argv[1]) as truth, open(sys.argv[2], "w", newline="") as out:
    for i, line in enumerate(truth):
        a, b = map(int, line.split())
        offset = 2200 + (40000 if a >= 3600000 else 0)
        out.write(f"{i + 1}\r\n{stamp((a - offset) / k)} --> {stamp((b - offset) / k)}\r\nline\r\n\r\n")
PYTHON

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# Runs COMMAND under GNU time, appending its seconds to the array TIMES and its peak resident
# memory in KiB to MEMORY; its standard output is left in ${work}/out.
measure() {  # TIMES MEMORY COMMAND...
  local -n times=$1 memory=$2
  shift 2
  ${TASKSET:-} /usr/bin/time -f '%e %M' -o "${work}/time" "$@" >"${work}/out" 2>/dev/null
  read -r seconds kib <"${work}/time"
  times+=("${seconds}")
  memory+=("${kib}")
}
