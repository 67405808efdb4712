// First run: the shop's name and the manager's account, signed in at once.
import { useState } from 'react';
import { Field, field_error } from '../../components/field.jsx';
import { FormError } from '../../components/form-error.jsx';
import { PasswordInput } from '../../components/secret-input.jsx';
import { use_submit } from '../../components/use-submit.js';
import { api_post } from '../../lib/api.js';
import { get_device_name } from '../../lib/commands.js';
import { set_session_token } from '../../lib/session-token.js';
import { PASSWORD_HINT } from '../account/password-hint.js';

const kEmpty = { shop_name: '', display_name: '', username: '', password: '', confirm: '' };

// The field a refusal belongs to, by the words it contains. The password is
// asked first: its "too easy to guess" text also says "الاسم" (like the name).
const kFieldWords = [
  ['password', 'كلمة المرور'],
  ['username', 'اسم المستخدم'],
  ['shop_name', 'اسم المحل'],
  ['display_name', 'الاسم'],
];

function refused_field(error) {
  return kFieldWords.find(([, word]) => field_error(error, word))?.[0];
}

export function SetupScreen({ onDone }) {
  const [form, set_form] = useState(kEmpty);
  const { busy, error, setError, run } = use_submit();
  const edit = (key) => (e) => set_form((f) => ({ ...f, [key]: e.target.value }));
  const edit_value = (key) => (value) => set_form((f) => ({ ...f, [key]: value }));
  const refused = refused_field(error);
  const error_of = (key) => (refused === key ? error : undefined);

  async function submit(e) {
    e.preventDefault();
    if (!form.shop_name.trim()) {
      setError('اكتب اسم المحل');
      return;
    }
    if (form.password !== form.confirm) {
      setError('كلمتا المرور غير متطابقتين');
      return;
    }
    const answer = await run(async () => api_post('/api/setup', { ...form, device: await get_device_name() }));
    if (!answer) return;
    set_session_token(answer.token);
    onDone(answer.user, form.shop_name.trim(), answer.recovery_code);
  }

  return (
    <form className="card auth-card" onSubmit={submit}>
      <h1>أهلًا بك في Dremo Vevud</h1>
      <p className="muted">
        أول تشغيل: اسم محلك وحساب المدير. تضيف فريقك بعد الدخول من «الفريق». احفظ كلمة المرور في مكان آمن.
      </p>
      <Field label="اسم المحل" hint="يُطبع على كل وصل، ويمكن تغييره لاحقًا من الإعدادات" error={error_of('shop_name')}>
        <input name="shop_name" autoFocus value={form.shop_name} onChange={edit('shop_name')} />
      </Field>
      <Field label="اسمك" error={error_of('display_name')}>
        <input name="display_name" value={form.display_name} onChange={edit('display_name')} />
      </Field>
      <Field label="اسم المستخدم (بالإنجليزية)" hint="للدخول، مثل: ahmed" error={error_of('username')}>
        <input name="username" dir="ltr" autoComplete="username" value={form.username} onChange={edit('username')} />
      </Field>
      <Field label="كلمة المرور" hint={PASSWORD_HINT} error={error_of('password')}>
        <PasswordInput name="password" value={form.password} onChange={edit_value('password')} autoComplete="new-password" />
      </Field>
      <Field label="تأكيد كلمة المرور">
        <PasswordInput name="confirm" value={form.confirm} onChange={edit_value('confirm')} autoComplete="new-password" />
      </Field>
      <FormError error={error} />
      <button type="submit" className="primary" disabled={busy}>
        إنشاء الحساب والدخول
      </button>
    </form>
  );
}
