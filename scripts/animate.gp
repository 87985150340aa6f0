# Draws the frame files of a tarvolk run (TEST01.DAT, TEST02.DAT, ... in the current
# directory) as an animated GIF, one image per frame, or one frame as a PNG.
#
#   tarvolk --preset walking --pictures 24 --pins 16 -C walk   the walking chip, in walk/
#   cd walk && gnuplot -e "frames=24" animate.gp                -> walk/tarvolk.gif
#
#   gnuplot animate.gp                              every frame present -> tarvolk.gif
#   gnuplot -e "frames=10" animate.gp               frames 1..10        -> tarvolk.gif
#   gnuplot -e "mode='png'" animate.gp              frame 1             -> tarvolk.png
#   gnuplot -e "mode='png'; frame=5; output='f.png'" animate.gp
#
# Variables a caller may set with -e, all optional:
#   mode    'gif' (default) or 'png'
#   frames  number of frames of the GIF; default: TEST01.DAT, TEST02.DAT, ... as long as
#           they are there without a gap
#   frame   the frame of the PNG (default 1)
#   output  name of the picture written (default tarvolk.gif or tarvolk.png)
#   size    width and height of the picture in pixels (default 480)
#   delay   time between two GIF images in 1/100 s (default 10)
#
# Frame k is read from sprintf("TEST%02d.DAT", k): TEST01.DAT .. TEST99.DAT, TEST100.DAT, ...
# gnuplot stops with exit status 1 and one line on stderr when a frame file is missing.

if (!exists("mode")) { mode = "gif" }
if (mode ne "gif" && mode ne "png") { exit error "animate.gp: mode must be 'gif' or 'png'" }
if (!exists("size")) { size = 480 }
if (!exists("delay")) { delay = 10 }
size = int(size)
delay = int(delay)
if (size < 16) { exit error "animate.gp: size must be 16 pixels or more" }
if (delay < 0) { exit error "animate.gp: delay must not be negative" }

frameName(k) = sprintf("TEST%02d.DAT", k)

# Whether frame k is there as a regular file, and the number of the first frame from k on
# that is not there. The shell sees only names built from a number here, never a name read
# from the directory, so no file name present can change the command.
frameExists(k) = int(system(sprintf("test -f '%s' && echo 1 || echo 0", frameName(k))))
firstMissingFrame(k) = int(system(sprintf("k=%d; while test -f \"$(printf 'TEST%%02d.DAT' \"$k\")\"; do k=$((k+1)); done; echo $k", k)))

if (mode eq "png") {
  if (!exists("frame")) { frame = 1 }
  frame = int(frame)
  if (frame < 1) { exit error "animate.gp: frame must be 1 or more" }
  if (!frameExists(frame)) { exit error sprintf("animate.gp: %s not found", frameName(frame)) }
  if (!exists("output")) { output = "tarvolk.png" }
} else {
  missing = firstMissingFrame(1)
  if (exists("frames")) {
    frames = int(frames)
    if (frames < 1) { exit error "animate.gp: frames must be 1 or more" }
    if (missing <= frames) { exit error sprintf("animate.gp: %s not found", frameName(missing)) }
  } else {
    frames = missing - 1
    if (frames < 1) { exit error "animate.gp: no frame files (TEST01.DAT, ...) here" }
  }
  if (!exists("output")) { output = "tarvolk.gif" }
}

# The picture square of every frame, 12.5 by 12.5, with one scale on both axes; nothing but
# the frame's black lines on white. A small margin keeps the border square's lines whole.
if (mode eq "png") {
  set terminal png size size, size background "white" tiny
} else {
  set terminal gif animate delay delay loop 0 size size, size background "white" tiny
}
set output output
set size ratio -1
set lmargin at screen 0.01
set rmargin at screen 0.99
set bmargin at screen 0.01
set tmargin at screen 0.99
set xrange [0:12.5]
set yrange [0:12.5]
unset key
unset tics
unset border
unset title
unset xlabel
unset ylabel

if (mode eq "png") {
  plot frameName(frame) using 1:2 with lines linecolor rgb "black" linewidth 1
} else {
  do for [k = 1:frames] {
    plot frameName(k) using 1:2 with lines linecolor rgb "black" linewidth 1
  }
}
set output
