// Sign-in on the main computer: pick your name, type your six-digit PIN.
import { useState } from 'react';
import { ChoiceChips } from '../../components/choice.jsx';
import { Field } from '../../components/field.jsx';
import { FormError } from '../../components/form-error.jsx';
import { PinInput } from '../../components/secret-input.jsx';
import { use_submit } from '../../components/use-submit.js';
import { api_post } from '../../lib/api.js';
import { get_device_name } from '../../lib/commands.js';
import { set_session_token } from '../../lib/session-token.js';

export function PinLoginForm({ names, onDone, onPassword }) {
  const [chosen, set_chosen] = useState(names.length === 1 ? names[0].id : '');
  const [pin, set_pin] = useState('');
  const { busy, error, run } = use_submit();

  async function submit(e) {
    e.preventDefault();
    const answer = await run(async () =>
      api_post('/api/login/pin', { user_id: Number(chosen), pin, device: await get_device_name() }),
    );
    if (!answer) {
      set_pin('');
      return;
    }
    set_session_token(answer.token);
    onDone(answer.user);
  }

  return (
    <form className="card auth-card" onSubmit={submit}>
      <h1>Dremo Vevud</h1>
      <p className="muted">اختر اسمك واكتب رقمك السري</p>
      <Field label="الاسم" group>
        <ChoiceChips
          value={chosen}
          onChange={set_chosen}
          options={names.map((n) => ({ value: n.id, label: n.display_name }))}
        />
      </Field>
      <Field label="الرقم السري (6 أرقام)">
        <PinInput name="pin" value={pin} onChange={set_pin} autoFocus />
      </Field>
      <FormError error={error} />
      <div className="actions">
        <button type="submit" className="primary" disabled={busy || chosen === '' || pin.length !== 6}>
          دخول
        </button>
        <button type="button" className="link" onClick={onPassword}>
          الدخول باسم المستخدم وكلمة المرور
        </button>
      </div>
    </form>
  );
}
