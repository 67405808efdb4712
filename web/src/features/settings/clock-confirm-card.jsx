// Confirms the main computer's date after it went back or jumped ahead, so
// saving works again.
import { useState } from 'react';
import { FormError } from '../../components/form-error.jsx';
import { Card } from '../../components/notes.jsx';
import { PasswordInput } from '../../components/secret-input.jsx';
import { use_action } from '../../components/use-action.js';
import { api_post } from '../../lib/api.js';

const kClockText = new Intl.DateTimeFormat('en-GB', {
  day: '2-digit',
  month: '2-digit',
  year: 'numeric',
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
  hour12: false,
});

export function ClockConfirmCard() {
  const [password, set_password] = useState('');
  const action = use_action();

  async function confirm(e) {
    e.preventDefault();
    if (!password || action.busy) return;
    const done = await action.run(() => api_post('/api/admin/clock/confirm', { password }), 'تم تأكيد التاريخ والوقت');
    if (done) set_password('');
  }

  return (
    <Card title="تأكيد تاريخ الحاسبة">
      <p className="muted small">
        إذا ظهر تحذير أن ساعة الحاسبة رجعت أو قفزت: صحّح التاريخ والوقت في ويندوز أولًا، ثم أكّد هنا بكلمة مرورك ليعود الحفظ.
      </p>
      <p>
        وقت الحاسبة الآن:{' '}
        <strong>
          <bdi dir="ltr">{kClockText.format(new Date())}</bdi>
        </strong>
      </p>
      <form className="inline-form" onSubmit={confirm}>
        <PasswordInput
          name="clock_password"
          placeholder="كلمة مرور المدير"
          aria-label="كلمة مرور المدير"
          value={password}
          onChange={set_password}
        />
        <button type="submit" className="primary" disabled={!password || action.busy}>
          التاريخ صحيح
        </button>
      </form>
      <FormError error={action.error} />
    </Card>
  );
}
