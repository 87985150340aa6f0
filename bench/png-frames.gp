# gnuplot's pngcairo terminal drawing the frame files of a run (TEST01.DAT, TEST02.DAT, ...
# in the current directory) as one PNG each, TEST01.png, TEST02.png, ..., in one gnuplot
# process: the yardstick of png-vs-gnuplot.sh. Black lines of width 1 on white, the picture
# square (12.5 x 12.5) filling the picture, one scale on both axes, as tarvolk --format png
# draws them (pngcairo's lines are anti-aliased with rounded ends, as tarvolk's are).
#
#   gnuplot -e "frames=40; size=2048" bench/png-frames.gp
#
# Variables: frames (default 40), size (pixels, width and height; default 2048).

if (!exists("frames")) { frames = 40 }
if (!exists("size")) { size = 2048 }
frames = int(frames)
size = int(size)

set terminal pngcairo size size, size background "white" linewidth 1
set size ratio -1
set lmargin at screen 0
set rmargin at screen 1
set bmargin at screen 0
set tmargin at screen 1
set xrange [0:12.5]
set yrange [0:12.5]
unset key
unset tics
unset border
unset title
unset xlabel
unset ylabel

do for [k = 1:frames] {
  set output sprintf("TEST%02d.png", k)
  plot sprintf("TEST%02d.DAT", k) using 1:2 with lines linecolor rgb "black" linewidth 1
}
set output
