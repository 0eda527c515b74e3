#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws the splash picture (800 x 641) once; the results are committed. The icon is ui/icons/vt36.png.
#   make_splash.sh      splash.jpg, in Chinese: needs the Noto CJK fonts (fonts-noto-cjk)
#   make_splash.sh en   splash_en.jpg, in English: needs Liberation Sans (fonts-liberation)
# Both need ImageMagick: only to draw the splash again, so neither is on scripts/packages.txt.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
case "${1:-zh_CN}" in
  zh_CN)
    font="$(fc-match -f '%{file}' 'Noto Sans CJK SC:bold')"
    title='温度变送模块调试软件'
    line='Modbus RTU · RS-485 · 温湿度 · 继电器 · 时钟'
    out="$here/splash.jpg" ;;
  en)
    font="$(fc-match -f '%{file}' 'Liberation Sans:bold')"
    title='Temperature transmitter setup tool'
    line='Modbus RTU · RS-485 · temperature & humidity · relays · clock'
    out="$here/splash_en.jpg" ;;
  *) echo "usage: make_splash.sh [zh_CN|en]" >&2; exit 2 ;;
esac
convert -size 800x641 gradient:'#0b3d6b'-'#1f7ab8' \
  -fill none -stroke 'rgba(255,255,255,0.18)' -strokewidth 2 \
  -draw "circle 640,170 640,20" -draw "circle 640,170 640,70" -draw "circle 640,170 640,120" \
  -stroke 'rgba(255,255,255,0.35)' -strokewidth 3 \
  -draw "path 'M 40,520 C 180,440 300,600 440,520 S 700,440 760,520'" \
  -stroke none -fill white -font "$font" \
  -pointsize 150 -annotate +60+300 'VT36' \
  -pointsize 40 -annotate +66+370 "$title" \
  -fill 'rgba(255,255,255,0.75)' -pointsize 22 -annotate +68+415 "$line" \
  -strip -interlace none -sampling-factor 4:2:0 -quality 82 "$out"
