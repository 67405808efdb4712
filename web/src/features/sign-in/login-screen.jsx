// The everyday entry: name and PIN on the main computer, user name and
// password anywhere, and the way to the manager's account recovery.
import { useEffect, useState } from 'react';
import { Field } from '../../components/field.jsx';
import { FormError } from '../../components/form-error.jsx';
import { PasswordInput } from '../../components/secret-input.jsx';
import { use_submit } from '../../components/use-submit.js';
import { api_get, api_post } from '../../lib/api.js';
import { get_device_name } from '../../lib/commands.js';
import { set_session_token } from '../../lib/session-token.js';
import { AccountRecoveryForm } from '../account/account-recovery-form.jsx';
import { PinLoginForm } from './pin-login-form.jsx';

function PasswordLoginForm({ onDone, onForgot, onPin }) {
  const [username, set_username] = useState('');
  const [password, set_password] = useState('');
  const { busy, error, run } = use_submit();

  async function submit(e) {
    e.preventDefault();
    const answer = await run(async () =>
      api_post('/api/login', { username, password, device: await get_device_name() }),
    );
    if (!answer) return;
    set_session_token(answer.token);
    onDone(answer.user);
  }

  return (
    <form className="card auth-card" onSubmit={submit}>
      <h1>Dremo Vevud</h1>
      <p className="muted">تسجيل الدخول</p>
      <Field label="اسم المستخدم">
        <input
          name="username"
          dir="ltr"
          autoComplete="username"
          autoFocus
          value={username}
          onChange={(e) => set_username(e.target.value)}
        />
      </Field>
      <Field label="كلمة المرور">
        <PasswordInput name="password" value={password} onChange={set_password} />
      </Field>
      <FormError error={error} />
      <div className="actions">
        <button type="submit" className="primary" disabled={busy || !username || !password}>
          دخول
        </button>
        <button type="button" className="link" onClick={onForgot}>
          نسيت كلمة المرور؟
        </button>
        {onPin ? (
          <button type="button" className="link" onClick={onPin}>
            الدخول بالاسم والرقم السري
          </button>
        ) : null}
      </div>
    </form>
  );
}

export function LoginScreen({ onDone }) {
  const [names, set_names] = useState(null);
  const [mode, set_mode] = useState('pin');

  useEffect(() => {
    let alive = true;
    api_get('/api/login/names').then(
      (list) => alive && set_names(Array.isArray(list) ? list : []),
      () => alive && set_names([]),
    );
    return () => {
      alive = false;
    };
  }, []);

  if (names === null) {
    return (
      <div className="card auth-card" aria-busy="true">
        <h1>Dremo Vevud</h1>
      </div>
    );
  }
  if (mode === 'recover') {
    return <AccountRecoveryForm onDone={(user, code) => onDone(user, code)} onCancel={() => set_mode('password')} />;
  }
  if (names.length > 0 && mode === 'pin') {
    return <PinLoginForm names={names} onDone={(user) => onDone(user)} onPassword={() => set_mode('password')} />;
  }
  return (
    <PasswordLoginForm
      onDone={(user) => onDone(user)}
      onForgot={() => set_mode('recover')}
      onPin={names.length > 0 ? () => set_mode('pin') : null}
    />
  );
}
