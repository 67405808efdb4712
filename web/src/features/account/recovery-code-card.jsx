// The manager's recovery code, shown once: copy it, print it, then confirm
// it is kept somewhere safe.
import { useState } from 'react';
import { RecoveryCode } from './recovery-code.jsx';

export function RecoveryCodeCard({ code, onDone }) {
  const [copied, set_copied] = useState(false);
  const [kept, set_kept] = useState(false);

  async function copy() {
    try {
      if (!navigator.clipboard) return;
      await navigator.clipboard.writeText(code);
      set_copied(true);
    } catch {
      // No clipboard here: the code stays on screen to write down.
    }
  }

  return (
    <div className="card auth-card recovery-card">
      <h1>رمز الاسترداد</h1>
      <p>
        إن نسيت كلمة مرور المدير، هذا الرمز يعيد لك الحساب. لن يظهر مرة أخرى؛ اكتبه أو اطبعه واحفظه بعيدًا عن
        الحاسبة.
      </p>
      <RecoveryCode code={code} />
      <div className="actions">
        <button type="button" onClick={copy}>
          {copied ? 'نُسخ' : 'نسخ'}
        </button>
        <button type="button" onClick={() => window.print()}>
          طباعة
        </button>
      </div>
      <label className="check no-print">
        <input type="checkbox" checked={kept} onChange={(e) => set_kept(e.target.checked)} /> كتبت الرمز أو طبعته
        وحفظته في مكان آمن
      </label>
      <button type="button" className="primary" disabled={!kept} onClick={() => onDone?.()}>
        متابعة
      </button>
    </div>
  );
}
