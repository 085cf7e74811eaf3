// The module Worker pdf.js parses PDF files in (its own worker code: it
// answers the page's pdf.js over this worker's port).
import 'pdfjs-dist/legacy/build/pdf.worker.mjs';
