#!/bin/bash
# ct_saveas.sh RADIO_INDEX(0..3) PATH [PASSWORD]
export DISPLAY=${DISPLAY:-:77}
W=$(xdotool search --name "CherryTree 0.99" | head -1)
xdotool windowfocus $W; sleep 0.3
xdotool key --window $W ctrl+shift+s
for i in $(seq 50); do D=$(xdotool search --onlyvisible --name "Choose Storage Type" | head -1); [ -n "$D" ] && break; sleep 0.2; done
sleep 0.5
eval $(xdotool getwindowgeometry --shell $D)
xdotool mousemove $((X+14)) $((Y+29+22*$1)) click 1; sleep 0.3
if [ -n "$3" ]; then
  xdotool mousemove $((X+280)) $((Y+145)) click 1; xdotool type --delay 20 "$3"
  xdotool mousemove $((X+280)) $((Y+179)) click 1; xdotool type --delay 20 "$3"
fi
xdotool mousemove $((X+517)) $((Y+302)) click 1
for i in $(seq 50); do F=$(xdotool search --onlyvisible --name "Save File as" | head -1); [ -n "$F" ] && break; sleep 0.2; done
sleep 0.5
xdotool windowfocus $F; xdotool key --window $F ctrl+a; xdotool type --window $F --delay 20 "$2"; sleep 0.3; xdotool key --window $F Return
for i in $(seq 50); do [ -s "$2" ] && break; sleep 0.2; done
sleep 1
ls -la "$2"
