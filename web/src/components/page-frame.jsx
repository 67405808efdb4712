// A printable page: the print head, the title row with its actions and the
// "طباعة PDF" button, then the page's own content.
import { Printer } from 'lucide-react';
import { useState } from 'react';
import { save_page_pdf } from '../lib/commands.js';
import { local_time, local_today, pdf_file_name } from '../lib/format.js';
import { error_text } from '../lib/request-error.js';
import { use_session } from '../lib/session.js';
import { use_notify } from './toasts.jsx';

export function PrintHead({ title }) {
  const { user, shopName } = use_session();
  const [drawn] = useState(() => new Date());
  return (
    <header className="print-head" aria-hidden="true">
      <div>
        <div className="print-shop">{shopName}</div>
        <div className="print-title">{title}</div>
      </div>
      <dl>
        <div>
          <dt>التاريخ</dt>
          <dd dir="ltr">{`${local_today(drawn)} ${local_time(drawn)}`}</dd>
        </div>
        <div>
          <dt>بواسطة</dt>
          <dd>{user?.display_name}</dd>
        </div>
      </dl>
    </header>
  );
}

export function PdfButton({ title }) {
  const { shopName } = use_session();
  const notify = use_notify();
  const [saving, set_saving] = useState(false);

  async function save() {
    set_saving(true);
    try {
      const result = await save_page_pdf(pdf_file_name(shopName, title));
      if (result && result !== 'printed') notify(`تم حفظ الملف: ${result}`);
    } catch (err) {
      notify(error_text(err), 'err');
    } finally {
      set_saving(false);
    }
  }

  return (
    <button
      type="button"
      className="ghost"
      title="حفظ هذه الصفحة كملف PDF بحجم A4"
      disabled={saving}
      onClick={save}
    >
      <Printer size={18} aria-hidden="true" />
      {saving ? 'جارِ الحفظ…' : 'طباعة PDF'}
    </button>
  );
}

export function PageFrame({ title, actions, children }) {
  return (
    <section className="page">
      <PrintHead title={title} />
      <div className="page-head">
        <h2>{title}</h2>
        <div className="page-actions">
          {actions}
          <PdfButton title={title} />
        </div>
      </div>
      {children}
    </section>
  );
}
