// Feature tags of the shipped web font files, by file name without the
// extension (written by scripts/web-fonts.mjs from the files themselves).
export const WEB_FONT_FEATURES = Object.freeze({
  "cormorant-garamond-vietnamese-400-normal": [
    "kern",
    "lnum",
    "locl",
    "mark",
    "mkmk"
  ],
  "cormorant-garamond-latin-ext-400-normal": [
    "calt",
    "ccmp",
    "kern",
    "liga",
    "lnum",
    "locl",
    "mark",
    "mkmk"
  ],
  "cormorant-garamond-latin-400-normal": [
    "calt",
    "ccmp",
    "dnom",
    "frac",
    "kern",
    "liga",
    "lnum",
    "locl",
    "mark",
    "mkmk",
    "numr",
    "tnum"
  ],
  "cormorant-garamond-vietnamese-400-italic": [
    "kern",
    "lnum",
    "locl",
    "mark",
    "mkmk"
  ],
  "cormorant-garamond-latin-ext-400-italic": [
    "ccmp",
    "kern",
    "liga",
    "lnum",
    "locl",
    "mark",
    "mkmk"
  ],
  "cormorant-garamond-latin-400-italic": [
    "calt",
    "ccmp",
    "dnom",
    "frac",
    "kern",
    "liga",
    "lnum",
    "locl",
    "mark",
    "mkmk",
    "numr",
    "pnum",
    "tnum"
  ],
  "cormorant-garamond-vietnamese-500-normal": [
    "kern",
    "lnum",
    "locl",
    "mark",
    "mkmk"
  ],
  "cormorant-garamond-latin-ext-500-normal": [
    "calt",
    "ccmp",
    "kern",
    "liga",
    "lnum",
    "locl",
    "mark",
    "mkmk"
  ],
  "cormorant-garamond-latin-500-normal": [
    "calt",
    "ccmp",
    "dnom",
    "frac",
    "kern",
    "liga",
    "lnum",
    "locl",
    "mark",
    "mkmk",
    "numr",
    "tnum"
  ],
  "cormorant-garamond-vietnamese-600-normal": [
    "kern",
    "lnum",
    "locl",
    "mark",
    "mkmk"
  ],
  "cormorant-garamond-latin-ext-600-normal": [
    "calt",
    "ccmp",
    "kern",
    "liga",
    "lnum",
    "locl",
    "mark",
    "mkmk"
  ],
  "cormorant-garamond-latin-600-normal": [
    "calt",
    "ccmp",
    "dnom",
    "frac",
    "kern",
    "liga",
    "lnum",
    "locl",
    "mark",
    "mkmk",
    "numr",
    "tnum"
  ],
  "cormorant-garamond-vietnamese-700-normal": [
    "kern",
    "lnum",
    "locl",
    "mark",
    "mkmk"
  ],
  "cormorant-garamond-latin-ext-700-normal": [
    "calt",
    "ccmp",
    "kern",
    "liga",
    "lnum",
    "locl",
    "mark",
    "mkmk"
  ],
  "cormorant-garamond-latin-700-normal": [
    "calt",
    "ccmp",
    "dnom",
    "frac",
    "kern",
    "liga",
    "lnum",
    "locl",
    "mark",
    "mkmk",
    "numr",
    "tnum"
  ],
  "great-vibes-vietnamese-400-normal": [
    "ccmp",
    "fina",
    "init",
    "mark",
    "mkmk"
  ],
  "great-vibes-latin-ext-400-normal": [
    "calt",
    "ccmp",
    "fina",
    "init",
    "kern",
    "locl",
    "mark",
    "mkmk"
  ],
  "great-vibes-latin-400-normal": [
    "calt",
    "ccmp",
    "dnom",
    "fina",
    "frac",
    "init",
    "kern",
    "liga",
    "locl",
    "mark",
    "mkmk",
    "numr"
  ],
  "ibm-plex-mono-vietnamese-400-normal": [
    "ccmp",
    "mark"
  ],
  "ibm-plex-mono-latin-ext-400-normal": [
    "ccmp",
    "mark"
  ],
  "ibm-plex-mono-latin-400-normal": [
    "ccmp",
    "dnom",
    "frac",
    "mark",
    "numr"
  ],
  "ibm-plex-mono-vietnamese-500-normal": [
    "ccmp",
    "mark"
  ],
  "ibm-plex-mono-latin-ext-500-normal": [
    "ccmp",
    "mark"
  ],
  "ibm-plex-mono-latin-500-normal": [
    "ccmp",
    "dnom",
    "frac",
    "mark",
    "numr"
  ],
  "montserrat-vietnamese-300-normal": [
    "ccmp",
    "kern",
    "locl",
    "mark",
    "mkmk"
  ],
  "montserrat-latin-ext-300-normal": [
    "ccmp",
    "kern",
    "locl",
    "mark",
    "mkmk"
  ],
  "montserrat-latin-300-normal": [
    "ccmp",
    "dnom",
    "frac",
    "kern",
    "liga",
    "locl",
    "mark",
    "mkmk",
    "numr",
    "pnum",
    "tnum"
  ],
  "montserrat-vietnamese-400-normal": [
    "ccmp",
    "kern",
    "locl",
    "mark",
    "mkmk"
  ],
  "montserrat-latin-ext-400-normal": [
    "ccmp",
    "kern",
    "locl",
    "mark",
    "mkmk"
  ],
  "montserrat-latin-400-normal": [
    "ccmp",
    "dnom",
    "frac",
    "kern",
    "liga",
    "locl",
    "mark",
    "mkmk",
    "numr",
    "pnum",
    "tnum"
  ],
  "montserrat-vietnamese-400-italic": [
    "ccmp",
    "kern",
    "locl",
    "mark",
    "mkmk"
  ],
  "montserrat-latin-ext-400-italic": [
    "ccmp",
    "kern",
    "locl",
    "mark",
    "mkmk"
  ],
  "montserrat-latin-400-italic": [
    "ccmp",
    "dnom",
    "frac",
    "kern",
    "liga",
    "locl",
    "mark",
    "mkmk",
    "numr",
    "pnum",
    "tnum"
  ],
  "montserrat-vietnamese-500-normal": [
    "ccmp",
    "kern",
    "locl",
    "mark",
    "mkmk"
  ],
  "montserrat-latin-ext-500-normal": [
    "ccmp",
    "kern",
    "locl",
    "mark",
    "mkmk"
  ],
  "montserrat-latin-500-normal": [
    "ccmp",
    "dnom",
    "frac",
    "kern",
    "liga",
    "locl",
    "mark",
    "mkmk",
    "numr",
    "pnum",
    "tnum"
  ],
  "montserrat-vietnamese-600-normal": [
    "ccmp",
    "kern",
    "locl",
    "mark",
    "mkmk"
  ],
  "montserrat-latin-ext-600-normal": [
    "ccmp",
    "kern",
    "locl",
    "mark",
    "mkmk",
    "rvrn"
  ],
  "montserrat-latin-600-normal": [
    "ccmp",
    "dnom",
    "frac",
    "kern",
    "liga",
    "locl",
    "mark",
    "mkmk",
    "numr",
    "pnum",
    "tnum"
  ],
  "montserrat-vietnamese-700-normal": [
    "ccmp",
    "kern",
    "locl",
    "mark",
    "mkmk"
  ],
  "montserrat-latin-ext-700-normal": [
    "ccmp",
    "kern",
    "locl",
    "mark",
    "mkmk",
    "rvrn"
  ],
  "montserrat-latin-700-normal": [
    "ccmp",
    "dnom",
    "frac",
    "kern",
    "liga",
    "locl",
    "mark",
    "mkmk",
    "numr",
    "pnum",
    "tnum"
  ],
  "playfair-display-vietnamese-400-normal": [
    "ccmp",
    "kern",
    "locl",
    "mark",
    "mkmk"
  ],
  "playfair-display-latin-ext-400-normal": [
    "ccmp",
    "kern",
    "liga",
    "locl",
    "mark",
    "mkmk"
  ],
  "playfair-display-latin-400-normal": [
    "calt",
    "ccmp",
    "dnom",
    "frac",
    "kern",
    "liga",
    "lnum",
    "locl",
    "mark",
    "mkmk",
    "numr",
    "rlig"
  ],
  "playfair-display-vietnamese-400-italic": [
    "ccmp",
    "kern",
    "locl",
    "mark",
    "mkmk"
  ],
  "playfair-display-latin-ext-400-italic": [
    "ccmp",
    "kern",
    "liga",
    "locl",
    "mark",
    "mkmk"
  ],
  "playfair-display-latin-400-italic": [
    "calt",
    "ccmp",
    "dnom",
    "frac",
    "kern",
    "liga",
    "lnum",
    "locl",
    "mark",
    "mkmk",
    "numr",
    "rlig"
  ],
  "playfair-display-vietnamese-600-normal": [
    "ccmp",
    "kern",
    "locl",
    "mark",
    "mkmk"
  ],
  "playfair-display-latin-ext-600-normal": [
    "ccmp",
    "kern",
    "liga",
    "locl",
    "mark",
    "mkmk"
  ],
  "playfair-display-latin-600-normal": [
    "calt",
    "ccmp",
    "dnom",
    "frac",
    "kern",
    "liga",
    "lnum",
    "locl",
    "mark",
    "mkmk",
    "numr",
    "rlig"
  ],
  "playfair-display-vietnamese-700-normal": [
    "ccmp",
    "kern",
    "locl",
    "mark",
    "mkmk"
  ],
  "playfair-display-latin-ext-700-normal": [
    "ccmp",
    "kern",
    "liga",
    "locl",
    "mark",
    "mkmk"
  ],
  "playfair-display-latin-700-normal": [
    "calt",
    "ccmp",
    "dnom",
    "frac",
    "kern",
    "liga",
    "lnum",
    "locl",
    "mark",
    "mkmk",
    "numr",
    "rlig"
  ],
  "space-grotesk-vietnamese-400-normal": [
    "ccmp",
    "kern",
    "mkmk"
  ],
  "space-grotesk-latin-ext-400-normal": [
    "ccmp",
    "kern",
    "locl",
    "mark",
    "mkmk"
  ],
  "space-grotesk-latin-400-normal": [
    "ccmp",
    "dnom",
    "frac",
    "kern",
    "liga",
    "locl",
    "mark",
    "mkmk",
    "numr",
    "pnum",
    "tnum"
  ],
  "space-grotesk-vietnamese-500-normal": [
    "ccmp",
    "kern",
    "mkmk"
  ],
  "space-grotesk-latin-ext-500-normal": [
    "ccmp",
    "kern",
    "locl",
    "mark",
    "mkmk"
  ],
  "space-grotesk-latin-500-normal": [
    "ccmp",
    "dnom",
    "frac",
    "kern",
    "liga",
    "locl",
    "mark",
    "mkmk",
    "numr",
    "pnum",
    "tnum"
  ],
  "space-grotesk-vietnamese-700-normal": [
    "ccmp",
    "kern",
    "mkmk"
  ],
  "space-grotesk-latin-ext-700-normal": [
    "ccmp",
    "kern",
    "locl",
    "mark",
    "mkmk"
  ],
  "space-grotesk-latin-700-normal": [
    "ccmp",
    "dnom",
    "frac",
    "kern",
    "liga",
    "locl",
    "mark",
    "mkmk",
    "numr",
    "pnum",
    "tnum"
  ]
});
