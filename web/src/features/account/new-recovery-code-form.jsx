// A new recovery code for the manager; the old one stops working.
import { useState } from 'react';
import { Field } from '../../components/field.jsx';
import { FormError } from '../../components/form-error.jsx';
import { PasswordInput } from '../../components/secret-input.jsx';
import { use_submit } from '../../components/use-submit.js';
import { api_post } from '../../lib/api.js';

export function NewRecoveryCodeForm({ onDone }) {
  const [password, set_password] = useState('');
  const { busy, error, run } = use_submit();

  async function submit(e) {
    e.preventDefault();
    const answer = await run(() => api_post('/api/admin/recovery-code', { password }));
    if (answer) onDone?.(answer.recovery_code);
  }

  return (
    <form onSubmit={submit}>
      <Field label="كلمة مرورك للتأكيد">
        <PasswordInput name="password" value={password} onChange={set_password} autoFocus />
      </Field>
      <FormError error={error} />
      <button type="submit" className="primary" disabled={busy || !password}>
        إنشاء رمز جديد
      </button>
    </form>
  );
}
