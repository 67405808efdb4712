// "حسابي": one's own password, PIN, sessions and, for the manager, a new
// recovery code.
import { useState } from 'react';
import { Modal } from '../../components/modal.jsx';
import { Card } from '../../components/notes.jsx';
import { api_post } from '../../lib/api.js';
import { set_session_token } from '../../lib/session-token.js';
import { use_session } from '../../lib/session.js';
import { NewRecoveryCodeForm } from './new-recovery-code-form.jsx';
import { PasswordChangeForm } from './password-change-form.jsx';
import { PinForm } from './pin-form.jsx';
import { RecoveryCode } from './recovery-code.jsx';

export function MyAccountCard() {
  const { user } = use_session();
  const [dialog, set_dialog] = useState(null);
  const [password_note, set_password_note] = useState(false);
  const [pin_note, set_pin_note] = useState(null);
  const [new_code, set_new_code] = useState(null);

  async function sign_out_everywhere() {
    if (!window.confirm('الخروج من كل الأجهزة، ومنها هذا الجهاز؟')) return;
    await api_post('/api/me/logout-all', {}).catch(() => {});
    set_session_token('');
    window.location.reload();
  }

  return (
    <Card title="حسابي">
      <p>
        {user.display_name} <span className="muted">({user.role_label || user.role})</span>
      </p>
      {password_note ? <p className="muted small">تم تغيير كلمة المرور، وخرجت أجهزتك الأخرى.</p> : null}
      {pin_note ? <p className="muted small">{pin_note}</p> : null}
      <div className="actions">
        <button
          type="button"
          onClick={() => {
            set_password_note(false);
            set_dialog('password');
          }}
        >
          تغيير كلمة المرور
        </button>
        <button
          type="button"
          onClick={() => {
            set_pin_note(null);
            set_dialog('pin');
          }}
        >
          الرقم السري
        </button>
        <button type="button" onClick={sign_out_everywhere}>
          خروج من كل الأجهزة
        </button>
        {user.role === 'admin' ? (
          <button type="button" onClick={() => set_dialog('code')}>
            رمز استرداد جديد
          </button>
        ) : null}
      </div>

      {dialog === 'password' ? (
        <Modal title="تغيير كلمة المرور" onClose={() => set_dialog(null)}>
          <PasswordChangeForm
            onDone={() => {
              set_dialog(null);
              set_password_note(true);
            }}
          />
        </Modal>
      ) : null}
      {dialog === 'pin' ? (
        <Modal title="الرقم السري" onClose={() => set_dialog(null)}>
          <PinForm
            onDone={(note) => {
              set_dialog(null);
              set_pin_note(note);
            }}
          />
        </Modal>
      ) : null}
      {dialog === 'code' ? (
        <Modal title="رمز استرداد جديد" onClose={() => set_dialog(null)}>
          <NewRecoveryCodeForm
            onDone={(code) => {
              set_new_code(code);
              set_dialog('new-code');
            }}
          />
        </Modal>
      ) : null}
      {dialog === 'new-code' ? (
        <Modal
          title="رمز الاسترداد الجديد"
          onClose={() => {
            set_new_code(null);
            set_dialog(null);
          }}
        >
          <p>الرمز القديم لم يعد يعمل. احفظ هذا مكانه:</p>
          <RecoveryCode code={new_code} />
        </Modal>
      ) : null}
    </Card>
  );
}
