#!/bin/bash
# ct_saveas.sh RADIO_INDEX(0..3) PATH [PASSWORD]
export DISPLAY=${DISPLAY:-:77}
W=$(xdotool search --name "CherryTree 0.99" | head -1)
xdotool windowfocus --sync $W
xdotool key --window $W ctrl+shift+s
# --sync waits until the dialog is mapped.
D=$(timeout 10 xdotool search --sync --onlyvisible --name "Choose Storage Type" | head -1)
xdotool windowfocus --sync $D
eval $(xdotool getwindowgeometry --shell $D)
xdotool mousemove $((X+14)) $((Y+29+22*$1)) click 1; sleep 0.3
if [ -n "$3" ]; then
  xdotool mousemove $((X+280)) $((Y+145)) click 1; xdotool type --delay 20 "$3"
  xdotool mousemove $((X+280)) $((Y+179)) click 1; xdotool type --delay 20 "$3"
fi
xdotool mousemove $((X+517)) $((Y+302)) click 1
F=$(timeout 10 xdotool search --sync --onlyvisible --name "Save File as" | head -1)
xdotool windowfocus --sync $F; xdotool key --window $F ctrl+a; xdotool type --window $F --delay 20 "$2"; sleep 0.3; xdotool key --window $F Return
for i in $(seq 50); do [ -s "$2" ] && break; sleep 0.2; done
sleep 1
ls -la "$2"
