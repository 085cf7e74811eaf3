// A minimal start page that proves the shell bridge: it calls one command over
// the command channel and lists the native events it hears. The real
// bootstrap replaces this file.
import { StrictMode, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';

const isDesktopApp = typeof window !== 'undefined' && !!window.__nuboShell;

async function call(command, args = {}) {
  const response = await fetch(`/ipc/${encodeURIComponent(command)}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
  });
  const text = await response.text();
  if (response.headers.get('Nubo-Result') === 'ok') return text ? JSON.parse(text) : null;
  throw new Error(text);
}

function App() {
  const [paths, setPaths] = useState(null);
  const [error, setError] = useState(null);
  const [events, setEvents] = useState([]);

  useEffect(() => {
    if (!isDesktopApp) return undefined;
    call('get_app_paths').then(setPaths, (e) => setError(String(e.message || e)));
    const names = ['menu:command', 'app:open-files', 'app:quit-requested', 'shell:drag-drop'];
    const offs = names.map((name) =>
      window.__nuboShell.listen(name, (payload) =>
        setEvents((list) => [...list.slice(-7), `${name} ${JSON.stringify(payload)}`]),
      ),
    );
    return () => offs.forEach((off) => off());
  }, []);

  return (
    <main style={{ fontFamily: 'sans-serif', padding: '32px 48px', color: '#2b2622', background: '#f6f1ea', minHeight: '100vh', boxSizing: 'border-box' }}>
      <h1 style={{ fontWeight: 500, letterSpacing: '0.02em' }}>Nubo Album</h1>
      <p>{isDesktopApp ? 'Cửa sổ Nubo Album đã kết nối với lõi.' : 'Trang này chạy ngoài ứng dụng máy tính.'}</p>
      <h2 style={{ fontSize: 16 }}>get_app_paths</h2>
      {error && <pre id="bridge-error">{error}</pre>}
      <pre id="app-paths" style={{ background: '#fff', padding: 12, borderRadius: 6 }}>
        {paths ? JSON.stringify(paths, null, 2) : '…'}
      </pre>
      <h2 style={{ fontSize: 16 }}>Sự kiện</h2>
      <ul id="events">
        {events.map((e, i) => (
          <li key={i}>{e}</li>
        ))}
      </ul>
    </main>
  );
}

createRoot(document.getElementById('root')).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
