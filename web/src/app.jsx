// The root of the interface: chooses between first-run setup, sign-in, the
// forced steps after sign-in and the application, keeps the server's health
// fresh and shares the session with every screen.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { ToastHost } from './components/toasts.jsx';
import { PasswordChangeForm } from './features/account/password-change-form.jsx';
import { RecoveryCodeCard } from './features/account/recovery-code-card.jsx';
import { ApprovalHost } from './features/approval/approval-host.jsx';
import { Banner } from './features/frame/banner.jsx';
import { set_font_size } from './features/frame/font-size.js';
import { use_route } from './features/frame/route.js';
import { RouteScreen } from './features/frame/route-screen.jsx';
import { Sidebar } from './features/frame/sidebar.jsx';
import { UpdatePrompt } from './features/frame/update-prompt.jsx';
import { use_function_keys, use_idle_sign_out, use_late_debts } from './features/frame/use-signed-in.js';
import { WeeklyReminder } from './features/reminder/weekly-reminder.jsx';
import { ServerAddressForm } from './features/settings/server-address-form.jsx';
import { LoginScreen } from './features/sign-in/login-screen.jsx';
import { SetupScreen } from './features/sign-in/setup-screen.jsx';
import { SampleStaffQuestion } from './features/team/sample-staff-question.jsx';
import { api_get, api_post, set_unauthorized_handler } from './lib/api.js';
import { desktop_mode } from './lib/bridge.js';
import { user_can } from './lib/perms.js';
import { SessionContext } from './lib/session.js';
import { session_token, set_session_token } from './lib/session-token.js';

const kHealthEvery = 5000;

function use_health() {
  const [health, set_health] = useState(null);
  const [offline, set_offline] = useState(false);
  useEffect(() => {
    let alive = true;
    const poll = () =>
      api_get('/api/health').then(
        (answer) => {
          if (!alive) return;
          set_health(answer);
          set_offline(false);
        },
        () => alive && set_offline(true),
      );
    poll();
    const timer = setInterval(poll, kHealthEvery);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, []);
  return { health, offline };
}

export function App() {
  const { health, offline } = use_health();
  const [user, set_user] = useState(null);
  const [shop_name, set_shop_name] = useState('Dremo Vevud');
  const [ready, set_ready] = useState(() => !session_token());
  const [refresh_key, set_refresh_key] = useState(0);
  const [font_size, set_font] = useState(() => set_font_size());
  const [recovery_code, set_recovery_code] = useState(null);
  const route = use_route();
  const main = useRef(null);

  useEffect(() => {
    set_unauthorized_handler(() => {
      set_session_token('');
      set_user(null);
    });
    return () => set_unauthorized_handler(null);
  }, []);

  useEffect(() => {
    if (!session_token()) return;
    api_get('/api/me')
      .then(
        (me) => {
          set_user(me.user);
          set_shop_name(me.shop_name);
        },
        () => set_session_token(''),
      )
      .finally(() => set_ready(true));
  }, []);

  const sign_out = useCallback(() => {
    if (session_token()) api_post('/api/logout').catch(() => {});
    set_session_token('');
    set_user(null);
    set_recovery_code(null);
  }, []);

  const signed_in = Boolean(user);
  use_idle_sign_out(signed_in, sign_out);
  use_function_keys(signed_in);
  const late_debts = use_late_debts(signed_in, refresh_key);

  const bump = useCallback(() => set_refresh_key((k) => k + 1), []);
  const session = useMemo(
    () => user && { user, shopName: shop_name, refreshKey: refresh_key, bump, setShopName: set_shop_name },
    [user, shop_name, refresh_key, bump],
  );

  if (!ready) return null;

  if (!user) {
    const signed = (next_user, code) => {
      if (code) set_recovery_code(code);
      set_user(next_user);
      api_get('/api/me').then(
        (me) => set_shop_name(me.shop_name),
        () => {},
      );
    };
    return (
      <ToastHost>
        <main className="auth">
          <Banner offline={offline} health={health} />
          {health?.needs_setup ? (
            <SetupScreen
              onDone={(next_user, name, code) => {
                set_recovery_code(code);
                set_shop_name(name);
                set_user(next_user);
              }}
            />
          ) : (
            <LoginScreen onDone={signed} />
          )}
          {desktop_mode && offline ? (
            <div className="card auth-card">
              <ServerAddressForm />
            </div>
          ) : null}
          <p className="muted small">الإصدار {health?.version ?? '—'}</p>
        </main>
      </ToastHost>
    );
  }

  if (recovery_code || user.must_change_password) {
    return (
      <ToastHost>
        <main className="auth">
          {recovery_code ? (
            <RecoveryCodeCard code={recovery_code} onDone={() => set_recovery_code(null)} />
          ) : (
            <div className="card auth-card">
              <h1>كلمة مرور جديدة</h1>
              <PasswordChangeForm forced onDone={() => set_user((u) => ({ ...u, must_change_password: false }))} />
            </div>
          )}
          <button type="button" onClick={sign_out}>
            خروج
          </button>
        </main>
      </ToastHost>
    );
  }

  return (
    <SessionContext.Provider value={session}>
      <ToastHost>
        <ApprovalHost />
        <div className="app">
          <button type="button" className="skip" onClick={() => main.current?.focus()}>
            تخطَّ إلى المحتوى
          </button>
          <Sidebar
            user={user}
            shopName={shop_name}
            offline={offline}
            route={route}
            lateDebts={late_debts}
            fontSize={font_size}
            onFontSize={(size) => set_font(set_font_size(size))}
            onSignOut={sign_out}
          />
          <main className="main" tabIndex={-1} ref={main}>
            <Banner offline={offline} health={health} />
            {user_can(user, 'system') ? <UpdatePrompt /> : null}
            <WeeklyReminder />
            {user_can(user, 'people.manage') ? <SampleStaffQuestion /> : null}
            <RouteScreen route={route} user={user} />
          </main>
        </div>
      </ToastHost>
    </SessionContext.Provider>
  );
}

