// The application's page with the region boundaries' test hook, for the
// Chromium tests: the hook is set before the start sequence runs.
import './fault.jsx';
import '../../../src/main.jsx';
