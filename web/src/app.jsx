// The root of the interface: asks the server how it is and shows the start.
import { useEffect, useState } from 'react';
import { ToastHost } from './components/toasts.jsx';
import { api_get } from './lib/api.js';

export function App() {
  const [health, set_health] = useState(null);
  const [offline, set_offline] = useState(false);

  useEffect(() => {
    let alive = true;
    api_get('/api/health').then(
      (answer) => alive && (set_health(answer), set_offline(false)),
      () => alive && set_offline(true),
    );
    return () => {
      alive = false;
    };
  }, []);

  return (
    <ToastHost>
      <main className="auth">
        {offline ? (
          <div className="alert" role="alert">
            لا يوجد اتصال بالخادم — لا يمكن الحفظ حتى يعود الاتصال
          </div>
        ) : null}
        <div className="card auth-card">
          <h1>Dremo Vevud</h1>
          <p className="muted">نظام إدارة المحل</p>
        </div>
        <p className="muted small">الإصدار {health?.version ?? '—'}</p>
      </main>
    </ToastHost>
  );
}
