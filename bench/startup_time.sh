#!/usr/bin/env bash
# Start-up with a large call log: the time from starting the program until it has loaded the call
# list and started its call sources ("Starting Modems, Servers and Clients" in the application log),
# beside the time the sqlite3 shell takes to read the same table in date order.
# Usage: bench/startup_time.sh [calls]   (default 1000000; builds a Release tree in build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
calls=${1:-1000000}
runs=5

source bench/common.sh
program=$(release_program)
db=$work/calllog.sdb
sqlite3 "$db" <<SQL
create table CALLLOG (CIDDATE TimeStamp, CIDNAME VarChar(50), CIDNUMBER VarChar(20));
begin;
with recursive n(i) as (select 0 union all select i + 1 from n where i < $calls - 1)
insert into CALLLOG select strftime('%Y-%m-%d %H:%M:%S', 946684800 + i * 31, 'unixepoch'),
  case (i * 7919) % 4 when 0 then 'WIRELESS CALLER' else 'SMITH JOHN ' || ((i * 7919) % 10000) end,
  '313555' || printf('%04d', (i * 7919) % 10000) from n;
commit;
SQL

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
now() { date +%s.%N; }

shell_times=$(for _ in $(seq $runs); do
  t0=$(now); sqlite3 "$db" "select * from CALLLOG order by CIDDATE" >/dev/null; t1=$(now)
  echo "$t1 - $t0" | bc
done | median)

# One home for every run. The first start is not measured: it writes the first-run settings and
# adds the date index to a call log that was made without the program; later starts find both.
home=$work/home
mkdir -p "$home/.local/share/RingmarkX"
cp "$db" "$home/.local/share/RingmarkX/RingmarkX Call Log.sdb"
log=$home/.local/state/RingmarkX/RingmarkX.log
start_once() {
  rm -f "$log"
  local t0 t1 pid
  t0=$(now)
  env -i PATH="$PATH" HOME="$home" QT_QPA_PLATFORM=offscreen "$program" >/dev/null 2>&1 &
  pid=$!
  until grep -q "Starting Modems, Servers and Clients" "$log" 2>/dev/null; do sleep 0.005; done
  t1=$(now)
  kill -TERM $pid; wait $pid || true
  echo "$t1 - $t0" | bc
}
first=$(start_once)
start_times=$(for _ in $(seq $runs); do start_once; done | median)

echo "calls: $calls"
echo "sqlite3 select ordered by CIDDATE (median of $runs): ${shell_times}s"
echo "RingmarkX first start (settings written, date index added): ${first}s"
echo "RingmarkX start to sources started (median of $runs): ${start_times}s"
echo "ratio: $(echo "scale=2; $start_times / $shell_times" | bc)"
