#!/usr/bin/env bash
# Writes the built-in songs as music/<id>.mp3 under the folder given: quiet
# synthesised chords (one root note per song, a gentle pulse, fades at both
# ends) of each song's listed length, small mono MP3s made with ffmpeg.
set -euo pipefail
root="${1:?usage: generate_music.sh <resource folder>}"
ffmpeg="${FFMPEG:-ffmpeg}"
mkdir -p "$root/music"
# id, length in ms, root frequency in Hz, pulses per second
songs=(
  "morning-vows 66142 220.00 1.0"
  "velvet-waltz 68127 196.00 1.5"
  "garden-promise 65123 246.94 0.8"
  "golden-hour 70139 174.61 1.2"
  "silk-and-ivory 64131 261.63 0.9"
  "starlight-serenade 72124 233.08 0.7"
  "first-dance-breeze 67135 207.65 1.3"
  "warm-embrace 69120 185.00 1.1"
  "eternal-bloom 66142 293.66 0.8"
  "sunset-aisle 74136 164.81 1.0"
)
for song in "${songs[@]}"; do
  read -r id ms freq pulse <<<"$song"
  seconds="$(awk -v ms="$ms" 'BEGIN { printf "%.3f", ms / 1000 }')"
  fade_out="$(awk -v s="$seconds" 'BEGIN { printf "%.3f", s - 3 }')"
  # A major triad whose loudness rises and falls with the pulse.
  expr="0.12*(sin(2*PI*$freq*t)+0.8*sin(2*PI*$freq*1.2599*t)+0.6*sin(2*PI*$freq*1.4983*t))*(0.65+0.35*cos(2*PI*$pulse*t))"
  out="$root/music/$id.mp3"
  "$ffmpeg" -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "aevalsrc=$expr:s=22050:d=$seconds" \
    -af "afade=t=in:d=2,afade=t=out:st=$fade_out:d=3" \
    -ac 1 -c:a libmp3lame -b:a 32k -map_metadata -1 -fflags +bitexact -flags:a +bitexact \
    "$out.tmp.mp3"
  mv -f "$out.tmp.mp3" "$out"
done
