// Setting or removing one's own six-digit PIN.
import { useState } from 'react';
import { Field } from '../../components/field.jsx';
import { FormError } from '../../components/form-error.jsx';
import { PasswordInput, PinInput } from '../../components/secret-input.jsx';
import { use_submit } from '../../components/use-submit.js';
import { api_put } from '../../lib/api.js';

export function PinForm({ onDone }) {
  const [password, set_password] = useState('');
  const [pin, set_pin] = useState('');
  const { busy, error, run } = use_submit();

  async function send(new_pin) {
    const saved = await run(() => api_put('/api/me/pin', { password, pin: new_pin }));
    if (saved === undefined) return;
    onDone?.(new_pin ? 'تم حفظ الرقم السري.' : 'أُزيل الرقم السري؛ الدخول بكلمة المرور فقط.');
  }

  return (
    <form
      onSubmit={(e) => {
        e.preventDefault();
        send(pin);
      }}
    >
      <p>
        6 أرقام لا يعرفها غيرك، للدخول السريع على الحاسبة الرئيسية. المدير والمشرف يكتبانه أيضًا للموافقة على ما
        يحتاج موافقتهما.
      </p>
      <Field label="كلمة المرور الحالية">
        <PasswordInput name="pin-password" value={password} onChange={set_password} autoFocus />
      </Field>
      <Field label="الرقم السري الجديد" hint="لا أرقام مكررة ولا متسلسلة (مثل 111111 أو 123456)">
        <PinInput name="new-pin" value={pin} onChange={set_pin} />
      </Field>
      <FormError error={error} />
      <div className="actions">
        <button type="submit" className="primary" disabled={busy || !password || pin.length !== 6}>
          حفظ الرقم السري
        </button>
        <button type="button" disabled={busy || !password} onClick={() => send('')}>
          إزالة الرقم
        </button>
      </div>
    </form>
  );
}
