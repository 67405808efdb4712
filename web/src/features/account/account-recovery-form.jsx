// Taking back the manager's account with the recovery code.
import { useState } from 'react';
import { Field } from '../../components/field.jsx';
import { FormError } from '../../components/form-error.jsx';
import { PasswordInput } from '../../components/secret-input.jsx';
import { use_submit } from '../../components/use-submit.js';
import { api_post } from '../../lib/api.js';
import { get_device_name } from '../../lib/commands.js';
import { set_session_token } from '../../lib/session-token.js';
import { PASSWORD_HINT } from './password-hint.js';

export function AccountRecoveryForm({ onDone, onCancel }) {
  const [username, set_username] = useState('');
  const [code, set_code] = useState('');
  const [new_password, set_new_password] = useState('');
  const [confirm, set_confirm] = useState('');
  const { busy, error, setError, run } = use_submit();

  async function submit(e) {
    e.preventDefault();
    if (new_password !== confirm) {
      setError('كلمتا المرور غير متطابقتين');
      return;
    }
    const answer = await run(async () =>
      api_post('/api/recover', { username, code, new_password, device: await get_device_name() }),
    );
    if (!answer) return;
    set_session_token(answer.token);
    onDone?.(answer.user, answer.recovery_code);
  }

  return (
    <form className="card auth-card" onSubmit={submit}>
      <h1>استعادة حساب المدير</h1>
      <p className="muted">أدخل رمز الاسترداد الذي حفظته عند أول تشغيل. الموظفون يطلبون من المدير كلمة مرور مؤقتة.</p>
      <Field label="اسم المستخدم">
        <input name="username" dir="ltr" autoFocus value={username} onChange={(e) => set_username(e.target.value)} />
      </Field>
      <Field label="رمز الاسترداد">
        <input
          name="code"
          dir="ltr"
          placeholder="XXXXX-XXXXX-XXXXX-XXXXX"
          autoComplete="off"
          value={code}
          onChange={(e) => set_code(e.target.value)}
        />
      </Field>
      <Field label="كلمة المرور الجديدة" hint={PASSWORD_HINT}>
        <PasswordInput name="new_password" value={new_password} onChange={set_new_password} autoComplete="new-password" />
      </Field>
      <Field label="تأكيد كلمة المرور">
        <PasswordInput name="confirm" value={confirm} onChange={set_confirm} autoComplete="new-password" />
      </Field>
      <FormError error={error} />
      <div className="actions">
        <button type="submit" className="primary" disabled={busy || !username || !code || !new_password}>
          استعادة الحساب
        </button>
        <button type="button" onClick={() => onCancel?.()}>
          رجوع لتسجيل الدخول
        </button>
      </div>
    </form>
  );
}
