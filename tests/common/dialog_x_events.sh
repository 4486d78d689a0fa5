# Real X events on the dialogs a program draws, for tests run under a virtual display (xvfb-run): sourced by a
# test's script, which starts the program in the background with ZPX_DIALOG_TRACE naming a file where the program
# writes where each control and list item of its windows is drawn and every change of the focus. The mouse and
# the keyboard go through the X server (xdotool's XTEST events), as a user's do.
#   dx_window CAPTION            the X id of the newest window of that title still open (waits until it shows)
#   dx_click CAPTION ID [N]      the mouse clicked N times (a double click for 2) in the middle of control ID, once
#                                the window draws it
#   dx_do CAPTION STEP...        steps taken in turn, each awaited as the helpers below await theirs: ID a click on
#                                that control, @ID:N one on item N of list ID, =TEXT the text typed, +KEY a key
#   dx_shown CAPTION ID MARK     waits until control ID is drawn again after MARK (dx_mark: the trace's length
#                                now), e.g. the page a click on a list item shows
#   dx_item CAPTION ID INDEX [N] the same on item INDEX of list ID
#   dx_key CAPTION KEY           one key pressed and let go in that window (xdotool's names: Tab, Return, Down,
#                                shift+Tab...); a second key is refused: each key is a step of its own
#   dx_key_in_one_frame CAPTION KEY PID
#                                the same, pressed and let go while the program PID is stopped: both reach it in one
#                                frame, as on a machine too loaded to draw a frame between them
#   dx_key_focus CAPTION KEY     the same as dx_key, then waits for the change of the focus it makes and gives the control
#                                that has the focus then
#   dx_type CAPTION TEXT         the text typed in that window
#   dx_settle CAPTION            waits until that window has taken every event sent so far (see below)
#   dx_focus CAPTION             the control that has the focus in that window now
#   dx_state CAPTION ID          control ID as the window draws it now: 1 (takes input) or 0 (greyed), then the
#                                check of a check box or radio button (0, 1, 2) or "-" for another control
#   dx_text CAPTION ID           the text the edit box ID shows now
#   dx_list CAPTION ID           the drop-down list ID as the window draws it now: its item count, its selected text
#   dx_list_open CAPTION ID [K]  waits until the drop-down list ID is drawn open (and, with K, the keyboard on
#                                another item than K), and gives the item the keyboard is on (empty for none)
#   dx_list_shut CAPTION ID      waits until the drop-down list ID is drawn closed
#   dx_mark                      the trace's length now: with DX_FROM set to it, dx_state and dx_text wait for
#                                what the window draws after this point (a page opened since in place of another)
#   dx_gone CAPTION              waits until no window has that title
#   dx_close CAPTION             the window's close box, as a window manager tells it: the WM_DELETE_WINDOW message of
#                                the WM_PROTOCOLS the window takes (the virtual display runs no window manager)
#   dx_opened CAPTION MARK       waits until a window of that title opened after MARK (dx_mark), and gives its X id:
#                                a window an action opens once the one it was sent to has closed (a box after a
#                                dialog), which a step sent on at once would miss
# Every step sends one event (a click, a double click, one key, one text typed) and waits for its effect in the
# trace before the next; no step waits for a time. On a loaded machine a frame of the program may take longer than
# the time between two events sent together, which then reach the program in one frame: the second key of a pair
# sent at once comes before the first has shown its effect (an opened drop-down's keyboard moved, a focus changed).
# Each step that sends events ends with dx_settle: the pointer is moved to the window's lower right corner, and
# the step waits until the program traces where the pointer came to rest, which it does once the frame after the
# one that saw the move has drawn what the events before it did (or until the window is closed, or another window
# opened over it). A script then waits for the state the next step needs (dx_list_open, dx_key_focus, dx_opened,
# dx_gone...). A click or a key lands on a control the window draws now: the places are read from the window's
# last complete frame in the trace. Every wait polls the trace and gives up after DX_LIMIT seconds (60), saying on
# stderr what it waited for; after one has given up, the others wait DX_LIMIT_AFTER_FAILURE (5), so that a run gone
# wrong ends within the test's own limit with its first fault named.

DX_LIMIT=${DX_LIMIT:-60}
DX_LIMIT_AFTER_FAILURE=${DX_LIMIT_AFTER_FAILURE:-5}
# A wait given up, told by a file beside the trace (the steps also run in subshells, which cannot set a variable).
DX_FAILED_FILE="$ZPX_DIALOG_TRACE.dx-failed"
rm -f "$DX_FAILED_FILE"

# dx_until WHAT COMMAND...: runs COMMAND until it succeeds (its output is then printed), polling; after the limit
# says "dx: WHAT" on stderr and fails.
dx_until() {
    local what=$1 limit=$DX_LIMIT start=$SECONDS
    shift
    [ -e "$DX_FAILED_FILE" ] && limit=$DX_LIMIT_AFTER_FAILURE
    while ! "$@"; do
        if [ $((SECONDS - start)) -ge "$limit" ]; then
            echo "dx: $what (waited ${limit} s)" >&2
            : > "$DX_FAILED_FILE"
            return 1
        fi
        sleep 0.05
    done
}

# The newest window of that title the program opened and has not closed.
dx_window_now() {
    local w
    w=$(awk -F'\t' -v c="$1" '$1=="window" && $2==c {open[$3]=++n} $1=="closed" {delete open[$3]}
        END {best=0; for (id in open) if (open[id] > best) {best=open[id]; w=id} print w}' "$ZPX_DIALOG_TRACE" 2>/dev/null)
    [ -n "$w" ] && [ "$w" != 0 ] && echo "$w"
}

dx_window() {
    dx_until "no window \"$1\"" dx_window_now "$1"
}

# What the window of that title in front drew in its last complete frame: the "box", "item", "list" and "state"
# lines of the last block the trace closes with a "frame" line (a block is written whole, only when the frame drew
# something else than the one before). A window opened again (a dialog shown a second time) has drawn nothing before
# its first frame, and what the window it replaces drew is no longer there; a window of the same title opened over
# it (a question) and closed again gives back the last frame of the one below.
dx_latest() {
    awk -F'\t' -v c="$1" '$2!=c {next}
        $1=="window" {below[$3]=last; last=""; block=""; next}
        $1=="closed" {if ($3 in below) last=below[$3]; block=""; next}
        $1=="frame" {last=block; block=""; next}
        $1=="box" || $1=="item" || $1=="list" || $1=="state" {block=block $0 "\n"}
        END {printf "%s", last}' "$ZPX_DIALOG_TRACE" 2>/dev/null
}

# The middle of a traced rectangle the window draws now: "box" lines (caption, id) or "item" lines (caption, id,
# index).
dx_place_now() {
    local place
    if [ "$1" = box ]; then
        place=$(dx_latest "$2" | awk -F'\t' -v id="$3" '$1=="box" && $3==id {p=int(($4+$6)/2) " " int(($5+$7)/2)}
            END {print p}')
    else
        place=$(dx_latest "$2" | awk -F'\t' -v id="$3" -v n="$4" \
            '$1=="item" && $3==id && $4==n {p=int(($5+$7)/2) " " int(($6+$8)/2)} END {print p}')
    fi
    [ -n "$place" ] && echo "$place"
}

dx_place() {
    dx_until "\"$2\" draws no $1 $3 ${4:-}" dx_place_now "$@"
}

# Whether the trace, after line MARK, tells that window W (of CAPTION) took the events sent before the pointer was
# moved to X Y: the pointer's resting place traced, the window closed, or another window opened.
dx_settled_now() {
    tail -n +"$(($3 + 1))" "$ZPX_DIALOG_TRACE" | awk -F'\t' -v c="$1" -v w="$2" -v x="$4" -v y="$5" \
        '($1=="pointer" && $2==c && $3==x && $4==y) || ($1=="closed" && $3==w) || $1=="window" {found=1}
         END {exit !found}'
}

# dx_settle CAPTION [W [MARK]]: waits until window W (the newest of that title when not given) has taken every
# event sent so far: the pointer moved to its lower right corner (two moves, so that the last is a move wherever
# the pointer was), then its resting place traced after line MARK (the trace's length before the events were
# sent: a window they opened may already be there; now when not given).
dx_settle() {
    local caption=$1 w=${2:-} m=${3:-} WIDTH=0 HEIGHT=0
    if [ -z "$w" ]; then w=$(dx_window "$caption") || return 1; fi
    if [ -z "$m" ]; then m=$(dx_mark); fi
    # A window already gone has nothing left to take.
    if ! eval "$(xdotool getwindowgeometry --shell "$w" 2> /dev/null | grep -E '^(WIDTH|HEIGHT)=')" ||
        [ "$WIDTH" -le 4 ] || ! xdotool mousemove --window "$w" $((WIDTH - 3)) $((HEIGHT - 2)) \
        mousemove --window "$w" $((WIDTH - 2)) $((HEIGHT - 2)) 2> /dev/null; then
        dx_until "the window \"$caption\" ($w) is not closed" \
            awk -F'\t' -v w="$w" '$1=="closed" && $3==w {found=1} END {exit !found}' "$ZPX_DIALOG_TRACE"
        return
    fi
    dx_until "\"$caption\" did not take the events sent to it (no pointer at $((WIDTH - 2)) $((HEIGHT - 2)) after line $m)" \
        dx_settled_now "$caption" "$w" "$m" $((WIDTH - 2)) $((HEIGHT - 2))
}

dx_press_at() {
    local caption=$1 w=$2 x=$3 y=$4 n=${5:-1} m
    m=$(dx_mark)
    xdotool mousemove --window "$w" "$x" "$y" click --repeat "$n" --delay 60 1 || return 1
    dx_settle "$caption" "$w" "$m"
}

dx_click() {
    local w place
    w=$(dx_window "$1") || return 1
    place=$(dx_place box "$1" "$2") || return 1
    # shellcheck disable=SC2086
    dx_press_at "$1" "$w" $place "${3:-1}"
}

dx_do() {
    local caption=$1 step
    shift
    for step in "$@"; do
        case $step in
        =*) dx_type "$caption" "${step#=}" || return 1 ;;
        +*) dx_key "$caption" "${step#+}" || return 1 ;;
        @*)
            step=${step#@}
            dx_item "$caption" "${step%%:*}" "${step#*:}" || return 1
            ;;
        *) dx_click "$caption" "$step" || return 1 ;;
        esac
    done
}

dx_mark() {
    if [ -f "$ZPX_DIALOG_TRACE" ]; then wc -l < "$ZPX_DIALOG_TRACE"; else echo 0; fi
}

dx_shown_now() {
    tail -n +"$(($3 + 1))" "$ZPX_DIALOG_TRACE" | awk -F'\t' -v c="$1" -v id="$2" \
        '$1=="box" && $2==c && $3==id {found=1} END {exit !found}'
}

dx_shown() {
    dx_until "\"$1\" draws no box $2 after line $3" dx_shown_now "$@"
}

dx_item() {
    local w place
    w=$(dx_window "$1") || return 1
    place=$(dx_place item "$1" "$2" "$3") || return 1
    # shellcheck disable=SC2086
    dx_press_at "$1" "$w" $place "${4:-1}"
}

dx_key() {
    local w caption=$1 m
    if [ $# -ne 2 ]; then
        echo "dx: dx_key \"$caption\" ${*:2}: one key a step" >&2
        : > "$DX_FAILED_FILE"
        return 1
    fi
    w=$(dx_window "$caption") || return 1
    m=$(dx_mark)
    xdotool windowfocus --sync "$w" 2>/dev/null || xdotool windowfocus "$w" || return 1
    xdotool key "$2" || return 1
    dx_settle "$caption" "$w" "$m"
}

dx_key_in_one_frame() {
    local w caption=$1 m sent
    w=$(dx_window "$caption") || return 1
    m=$(dx_mark)
    xdotool windowfocus --sync "$w" 2>/dev/null || xdotool windowfocus "$w" || return 1
    # xdotool has the server take both events before it ends; the program reads them together once it goes on.
    kill -STOP "$3" || return 1
    xdotool keydown "$2" keyup "$2"
    sent=$?
    kill -CONT "$3" || return 1
    [ "$sent" -eq 0 ] || return 1
    dx_settle "$caption" "$w" "$m"
}

# A focus line of that window after line MARK: the last one.
dx_focus_after_now() {
    local focus
    focus=$(tail -n +"$(($2 + 1))" "$ZPX_DIALOG_TRACE" | awk -F'\t' -v c="$1" '$1=="focus" && $2==c {f=$3} END {print f}')
    [ -n "$focus" ] && echo "$focus"
}

dx_key_focus() {
    local m
    m=$(dx_mark)
    dx_key "$@" || return 1
    dx_until "\"$1\" moved no focus on $2" dx_focus_after_now "$1" "$m"
}

dx_type() {
    local w m
    w=$(dx_window "$1") || return 1
    m=$(dx_mark)
    xdotool windowfocus --sync "$w" 2>/dev/null || xdotool windowfocus "$w" || return 1
    xdotool type --delay 40 "$2" || return 1
    dx_settle "$1" "$w" "$m"
}

dx_focus() {
    awk -F'\t' -v c="$1" '$1=="focus" && $2==c {f=$3} END {print f}' "$ZPX_DIALOG_TRACE"
}

# The last "state" line of control ID in that window, once the window has drawn one.
dx_state_line_now() {
    local line
    line=$(awk -F'\t' -v c="$1" -v id="$2" -v from="${DX_FROM:-0}" \
        'NR > from && $1=="state" && $2==c && $3==id {s=$0} END {print s}' "$ZPX_DIALOG_TRACE")
    [ -n "$line" ] && echo "$line"
}

dx_state_line() {
    dx_until "\"$1\" draws no control $2" dx_state_line_now "$@"
}

dx_state() {
    dx_state_line "$1" "$2" | awk -F'\t' '{print $4 " " $5}'
}

dx_text() {
    dx_state_line "$1" "$2" | awk -F'\t' '{print $6}'
}

dx_list() {
    dx_latest "$1" | awk -F'\t' -v id="$2" '$1=="list" && $3==id {t=$4 " " $5} END {print t}'
}

# An open drop-down list is drawn with a state line "open:ID" whose text is the index of the item the keyboard is
# on (empty for none).
dx_list_open_now() {
    local line
    line=$(dx_latest "$1" | awk -F'\t' -v id="open:$2" '$1=="state" && $3==id {print "at" $6}')
    [ -n "$line" ] || return 1
    if [ "${3+set}" = set ] && [ "$line" = "at$3" ]; then return 1; fi
    echo "${line#at}"
}

dx_list_open() {
    dx_until "\"$1\" draws no open drop-down $2${3+ with the keyboard elsewhere than on item $3}" dx_list_open_now "$@"
}

dx_list_shut_now() {
    ! dx_list_open_now "$1" "$2" > /dev/null
}

dx_list_shut() {
    dx_until "\"$1\" still draws its drop-down $2 open" dx_list_shut_now "$1" "$2"
}

dx_gone_now() {
    [ -f "$ZPX_DIALOG_TRACE" ] || return 0
    awk -F'\t' -v c="$1" '$1=="window" && $2==c {open[$3]=1} $1=="closed" {delete open[$3]}
        END {for (id in open) found=1; exit found}' "$ZPX_DIALOG_TRACE" 2>/dev/null
}

dx_gone() {
    dx_until "the window \"$1\" is still shown" dx_gone_now "$1"
}

# The close box: a window manager sends the window a WM_PROTOCOLS client message naming WM_DELETE_WINDOW. Sent through
# the X library (python's ctypes), as there is no window manager on the virtual display.
dx_close() {
    local w
    w=$(dx_window "$1") || return 1
    python3 - "$w" <<'PYTHON' || return 1
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]
display = x.XOpenDisplay(None)
if not display:
    sys.exit(1)
window = int(sys.argv[1])
event = Event()
event.client.type = 33  # ClientMessage
event.client.window = window
event.client.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.client.format = 32
event.client.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
event.client.data[1] = 0  # CurrentTime
sent = x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
x.XFlush(display)
x.XCloseDisplay(display)
sys.exit(0 if sent else 1)
PYTHON
    dx_until "the window \"$1\" ($w) did not close" \
        awk -F'\t' -v w="$w" '$1=="closed" && $3==w {found=1} END {exit !found}' "$ZPX_DIALOG_TRACE"
}

dx_opened_now() {
    local w
    w=$(tail -n +"$(($2 + 1))" "$ZPX_DIALOG_TRACE" | awk -F'\t' -v c="$1" '$1=="window" && $2==c {w=$3} END {print w}')
    [ -n "$w" ] && echo "$w"
}

dx_opened() {
    dx_until "no window \"$1\" opened after line $2" dx_opened_now "$@"
}
