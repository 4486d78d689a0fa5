# Real X events on the dialogs a program draws, for tests run under a virtual display (xvfb-run): sourced by a
# test's script, which starts the program in the background with ZPX_DIALOG_TRACE naming a file where the program
# writes where each control and list item of its windows is drawn and every change of the focus. The mouse and
# the keyboard go through the X server (xdotool's XTEST events), as a user's do.
#   dx_window CAPTION            the X id of the newest window of that title still open (waits until it shows)
#   dx_click CAPTION ID [N]      the mouse clicked N times (a double click for 2) in the middle of control ID
#   dx_do CAPTION STEP...        steps sent at once, in turn: ID a click on that control, @ID:N one on item N of
#                                list ID, =TEXT the text typed, +KEY a key pressed (on controls that stay in
#                                place while the steps run)
#   dx_shown CAPTION ID MARK     waits until control ID is drawn again after MARK (dx_mark: the trace's length
#                                now), e.g. the page a click on a list item shows
#   dx_item CAPTION ID INDEX [N] the same on item INDEX of list ID
#   dx_key CAPTION KEY...        keys pressed and let go in that window (xdotool's names: Tab, Return, Down...)
#   dx_type CAPTION TEXT         the text typed in that window
#   dx_focus CAPTION             the control that has the focus in that window now
#   dx_state CAPTION ID          control ID as the window draws it now: 1 (takes input) or 0 (greyed), then the
#                                check of a check box or radio button (0, 1, 2) or "-" for another control
#   dx_text CAPTION ID           the text the edit box ID shows now
#   dx_mark                      the trace's length now: with DX_FROM set to it, dx_state and dx_text wait for
#                                what the window draws after this point (a page opened since in place of another)
#   dx_gone CAPTION              waits until no window has that title
# Each step waits a little for the program to draw what it did; a step that cannot find its window or control
# says so on stderr and fails.

dx_window() {
    local w i
    for i in $(seq 1 200); do
        # The newest window of that title the program opened and has not closed.
        w=$(awk -F'\t' -v c="$1" '$1=="window" && $2==c {open[$3]=++n} $1=="closed" {delete open[$3]}
            END {best=0; for (id in open) if (open[id] > best) {best=open[id]; w=id} print w}' "$ZPX_DIALOG_TRACE" 2>/dev/null)
        if [ -n "$w" ] && [ "$w" != 0 ]; then
            echo "$w"
            return 0
        fi
        sleep 0.05
    done
    echo "dx: no window \"$1\"" >&2
    return 1
}

# The middle of a traced rectangle: "box" lines (caption, id) or "item" lines (caption, id, index), the last one.
dx_place() {
    local i place
    for i in $(seq 1 200); do
        if [ "$1" = box ]; then
            place=$(awk -F'\t' -v c="$2" -v id="$3" \
                '$1=="box" && $2==c && $3==id {p=int(($4+$6)/2) " " int(($5+$7)/2)} END {print p}' "$ZPX_DIALOG_TRACE")
        else
            place=$(awk -F'\t' -v c="$2" -v id="$3" -v n="$4" \
                '$1=="item" && $2==c && $3==id && $4==n {p=int(($5+$7)/2) " " int(($6+$8)/2)} END {print p}' \
                "$ZPX_DIALOG_TRACE")
        fi
        if [ -n "$place" ]; then
            echo "$place"
            return 0
        fi
        sleep 0.05
    done
    echo "dx: \"$2\" draws no $1 $3 $4" >&2
    return 1
}

dx_press_at() {
    local w=$1 x=$2 y=$3 n=${4:-1}
    xdotool mousemove --window "$w" "$x" "$y" || return 1
    sleep 0.15
    xdotool click --repeat "$n" --delay 60 1 || return 1
    sleep 0.4
}

dx_click() {
    local w place
    w=$(dx_window "$1") || return 1
    place=$(dx_place box "$1" "$2") || return 1
    # shellcheck disable=SC2086
    dx_press_at "$w" $place "${3:-1}"
}

dx_do() {
    local w caption=$1 step place chain=()
    shift
    w=$(dx_window "$caption") || return 1
    xdotool windowfocus --sync "$w" 2>/dev/null || xdotool windowfocus "$w" || return 1
    for step in "$@"; do
        case $step in
        =*)
            # xdotool's type takes every word after it as text: the steps before it go first.
            if [ ${#chain[@]} -gt 0 ]; then xdotool "${chain[@]}" || return 1; fi
            chain=()
            xdotool type --delay 40 "${step#=}" || return 1
            ;;
        +*) chain+=(key --delay 120 "${step#+}" sleep 0.1) ;;
        @*)
            step=${step#@}
            place=$(dx_place item "$caption" "${step%%:*}" "${step#*:}") || return 1
            # shellcheck disable=SC2206
            chain+=(mousemove --window "$w" $place sleep 0.05 click 1 sleep 0.1)
            ;;
        *)
            place=$(dx_place box "$caption" "$step") || return 1
            # shellcheck disable=SC2206
            chain+=(mousemove --window "$w" $place sleep 0.05 click 1 sleep 0.1)
            ;;
        esac
    done
    if [ ${#chain[@]} -gt 0 ]; then xdotool "${chain[@]}" || return 1; fi
    sleep 0.3
}

dx_mark() {
    if [ -f "$ZPX_DIALOG_TRACE" ]; then wc -l < "$ZPX_DIALOG_TRACE"; else echo 0; fi
}

dx_shown() {
    local i
    for i in $(seq 1 200); do
        tail -n +"$(($3 + 1))" "$ZPX_DIALOG_TRACE" | awk -F'\t' -v c="$1" -v id="$2" \
            '$1=="box" && $2==c && $3==id {found=1} END {exit !found}' && return 0
        sleep 0.05
    done
    echo "dx: \"$1\" draws no box $2 after line $3" >&2
    return 1
}

dx_item() {
    local w place
    w=$(dx_window "$1") || return 1
    place=$(dx_place item "$1" "$2" "$3") || return 1
    # shellcheck disable=SC2086
    dx_press_at "$w" $place "${4:-1}"
}

dx_key() {
    local w caption=$1
    shift
    w=$(dx_window "$caption") || return 1
    xdotool windowfocus --sync "$w" 2>/dev/null || xdotool windowfocus "$w" || return 1
    sleep 0.1
    xdotool key --delay 120 "$@" || return 1
    sleep 0.4
}

dx_type() {
    local w
    w=$(dx_window "$1") || return 1
    xdotool windowfocus --sync "$w" 2>/dev/null || xdotool windowfocus "$w" || return 1
    sleep 0.1
    xdotool type --delay 40 "$2" || return 1
    sleep 0.4
}

dx_focus() {
    awk -F'\t' -v c="$1" '$1=="focus" && $2==c {f=$3} END {print f}' "$ZPX_DIALOG_TRACE"
}

# The last "state" line of control ID in that window, once the window has drawn one.
dx_state_line() {
    local i line
    for i in $(seq 1 200); do
        line=$(awk -F'\t' -v c="$1" -v id="$2" -v from="${DX_FROM:-0}" \
            'NR > from && $1=="state" && $2==c && $3==id {s=$0} END {print s}' "$ZPX_DIALOG_TRACE")
        if [ -n "$line" ]; then
            echo "$line"
            return 0
        fi
        sleep 0.05
    done
    echo "dx: \"$1\" draws no control $2" >&2
    return 1
}

dx_mark() {
    wc -l < "$ZPX_DIALOG_TRACE"
}

dx_state() {
    dx_state_line "$1" "$2" | awk -F'\t' '{print $4 " " $5}'
}

dx_text() {
    dx_state_line "$1" "$2" | awk -F'\t' '{print $6}'
}

dx_gone() {
    local i w
    for i in $(seq 1 200); do
        w=$(awk -F'\t' -v c="$1" '$1=="window" && $2==c {open[$3]=1} $1=="closed" {delete open[$3]}
            END {for (id in open) print id}' "$ZPX_DIALOG_TRACE" 2>/dev/null)
        [ -z "$w" ] && return 0
        sleep 0.05
    done
    echo "dx: the window \"$1\" is still shown" >&2
    return 1
}
