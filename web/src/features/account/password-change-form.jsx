// Changing one's own password; the forced form follows a temporary password.
import { useState } from 'react';
import { Field } from '../../components/field.jsx';
import { FormError } from '../../components/form-error.jsx';
import { PasswordInput } from '../../components/secret-input.jsx';
import { use_submit } from '../../components/use-submit.js';
import { api_post } from '../../lib/api.js';
import { PASSWORD_HINT } from './password-hint.js';

export function PasswordChangeForm({ forced = false, onDone }) {
  const [current, set_current] = useState('');
  const [fresh, set_fresh] = useState('');
  const [confirm, set_confirm] = useState('');
  const { busy, error, setError, run } = use_submit();

  async function submit(e) {
    e.preventDefault();
    if (fresh !== confirm) {
      setError('كلمتا المرور الجديدتان غير متطابقتين');
      return;
    }
    const changed = await run(() => api_post('/api/me/password', { current, new: fresh }));
    if (changed === undefined) return;
    set_current('');
    set_fresh('');
    set_confirm('');
    onDone?.();
  }

  return (
    <form onSubmit={submit}>
      {forced ? <p>كلمة المرور الحالية مؤقتة. اختر كلمة مرور خاصة بك لا يعرفها غيرك.</p> : null}
      <Field label={forced ? 'كلمة المرور المؤقتة' : 'كلمة المرور الحالية'}>
        <PasswordInput name="current" value={current} onChange={set_current} autoFocus={forced} />
      </Field>
      <Field label="كلمة المرور الجديدة" hint={PASSWORD_HINT}>
        <PasswordInput name="new" value={fresh} onChange={set_fresh} autoComplete="new-password" />
      </Field>
      <Field label="تأكيد كلمة المرور الجديدة">
        <PasswordInput name="confirm" value={confirm} onChange={set_confirm} autoComplete="new-password" />
      </Field>
      <FormError error={error} />
      <button type="submit" className="primary" disabled={busy || !current || !fresh}>
        حفظ كلمة المرور
      </button>
    </form>
  );
}
