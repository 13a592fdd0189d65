#!/usr/bin/env bash
# Starts RingmarkX many times in a row on a private session bus with a large call log; each time a
# client waits for the program's bus name and calls LastCall the moment it appears. Every call
# must be answered (after start-up, with the newest stored call), never refused.
# Usage: bench/first_call.sh [starts] [calls]   (defaults 50 and 1000000; builds a Release tree in
# build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
starts=${1:-50}
calls=${2:-1000000}

source bench/common.sh
program=$(release_program)

home=$work/home
mkdir -p "$home/.config" "$home/.local/share/RingmarkX"
printf '[MAIN]\nLoadCalls=TRUE\n' > "$home/.config/com.larkspur.Ringmark"
sqlite3 "$home/.local/share/RingmarkX/RingmarkX Call Log.sdb" <<SQL
create table CALLLOG (CIDDATE TimeStamp, CIDNAME VarChar(50), CIDNUMBER VarChar(20));
begin;
with recursive n(i) as (select 0 union all select i + 1 from n where i < $calls - 1)
insert into CALLLOG select strftime('%Y-%m-%d %H:%M:%S', 946684800 + i * 31, 'unixepoch'),
  case when i = $calls - 1 then 'NEWEST CALLER' else 'SMITH JOHN' end, '3135550000' from n;
commit;
SQL

start_private_bus

answered=0
for run in $(seq "$starts"); do
  env -i PATH="$PATH" HOME="$home" QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" \
    "$program" >/dev/null 2>&1 &
  pid=$!
  gdbus wait --session --timeout 60 com.larkspur.Ringmark
  if reply=$(gdbus call --session --timeout 60 --dest com.larkspur.Ringmark --object-path /com/larkspur/Ringmark \
                --method com.larkspur.Ringmark.Calls.LastCall 2>&1) && [[ $reply == *"NEWEST CALLER"* ]]; then
    answered=$((answered + 1))
  else
    echo "start $run: $reply"
  fi
  kill -TERM $pid; wait $pid || true
done
echo "calls: $calls; starts: $starts; LastCall at the name's appearance answered: $answered of $starts"
[ "$answered" -eq "$starts" ]
