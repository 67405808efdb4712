// One debt: its figures, details, schedule, changes and payments, and every
// action that may be taken on it.
import { Pencil, Percent, Plus, MessageCircle } from 'lucide-react';
import { useState } from 'react';
import { AdditionForm } from '../../components/addition-form.jsx';
import { AdjustmentSlip } from '../../components/adjustment-slip.jsx';
import { ClearanceCertificate } from '../../components/clearance-certificate.jsx';
import { Card, EmptyNote, LoadingNote, Stat, StatusBadge } from '../../components/notes.jsx';
import { PageFrame } from '../../components/page-frame.jsx';
import { PaymentReceipt } from '../../components/payment-receipt.jsx';
import { ScheduleTable } from '../../components/schedule-table.jsx';
import { use_load } from '../../components/use-load.js';
import { api_get } from '../../lib/api.js';
import { date_time_text, format_money } from '../../lib/format.js';
import { user_can_request } from '../../lib/perms.js';
import { postponed_months_text } from '../../lib/plan.js';
import { use_session } from '../../lib/session.js';
import { whatsapp_reminder_link } from '../../lib/whatsapp.js';
import { CorrectionForm } from './correction-form.jsx';
import { is_open_debt } from './debt-labels.js';
import { AdjustmentsTable, PaymentsTable } from './debt-lines.jsx';
import { DebtPaymentForm } from './debt-payment-form.jsx';
import { DiscountForm } from './discount-form.jsx';
import { PaymentVoidDialog } from './payment-void-dialog.jsx';
import { ReasonDialog } from './reason-dialog.jsx';

function Tiles({ d, instalments }) {
  return (
    <div className="stats debt-tiles">
      <Stat label="الحالة" value={<StatusBadge status={d.status} />} />
      <Stat
        label="المبلغ الكلي"
        value={
          <>
            {format_money(d.total)}
            {Number(d.total) !== Number(d.original_total) ? (
              <span className="muted small stat-note">كان {format_money(d.original_total)} عند البيع</span>
            ) : null}
          </>
        }
      />
      <Stat label="المقدمة" value={format_money(d.down_payment)} />
      <Stat label="الباقي" value={format_money(d.remaining)} />
      <Stat label="المتأخر" value={format_money(d.arrears)} tone={Number(d.arrears) !== 0 ? 'bad' : undefined} />
      {instalments ? (
        <Stat label="الأشهر المتبقية" value={d.months_left ?? 0} />
      ) : (
        <Stat label="يُدفع بتاريخ" value={d.due_date ? <span dir="ltr">{d.due_date}</span> : 'متى ما استطاع'} />
      )}
      {Number(d.customer_credit) > 0 ? <Stat label="رصيد العميل" value={format_money(d.customer_credit)} tone="good" /> : null}
    </div>
  );
}

function Details({ d, instalments, mayAdjust, mayVoid, onOpen }) {
  const open = is_open_debt(d);
  return (
    <Card title="التفاصيل">
      <p>
        الحاجة: <strong>{d.kind}</strong>
        {d.description ? ` — ${d.description}` : ''}
      </p>
      <p>
        {instalments ? (
          `القسط الشهري ${format_money(d.monthly)} · التنبيه يوم ${d.alert_day} · الاستحقاق يوم ${d.due_day}`
        ) : (
          <>
            على الحساب، بلا أقساط
            {d.due_date ? (
              <>
                {' · يُدفع بتاريخ '}
                <span dir="ltr">{d.due_date}</span>
              </>
            ) : null}
          </>
        )}
      </p>
      {d.skipped_months ? <p>أشهر مؤجلة (بلا قسط): {postponed_months_text(d.skipped_months)}</p> : null}
      <p>
        الهاتف: {d.customer_phone ? <span dir="ltr">{d.customer_phone}</span> : '—'} · أعطاها: {d.giver_name || '—'}
      </p>
      <p className="muted small">
        سُجّل <span dir="ltr">{date_time_text(d.created_at)}</span>
        {d.opening ? ' · رصيد افتتاحي' : ''}
      </p>
      {(mayAdjust || mayVoid) && d.status !== 'cancelled' ? (
        <div className="actions no-print">
          {mayAdjust ? (
            <button type="button" className="ghost" onClick={() => onOpen('correction')}>
              <Pencil size={16} aria-hidden="true" /> تصحيح أو تأجيل
            </button>
          ) : null}
          {mayAdjust && open ? (
            <button type="button" className="ghost" onClick={() => onOpen('discount')}>
              <Percent size={16} aria-hidden="true" /> خصم
            </button>
          ) : null}
          {mayVoid ? (
            <button type="button" className="danger" onClick={() => onOpen('cancel')}>
              إلغاء الدين
            </button>
          ) : null}
        </div>
      ) : null}
    </Card>
  );
}

function Repayment({ d, instalments }) {
  if (d.status === 'cancelled') return <EmptyNote text="الدين ملغى" />;
  if (instalments && Array.isArray(d.schedule) && d.schedule.length > 0) return <ScheduleTable schedule={d.schedule} />;
  return (
    <p>
      دُفع <strong>{format_money(d.paid)}</strong> من <strong>{format_money(d.total)}</strong>، والباقي{' '}
      <strong>{format_money(d.remaining)}</strong>.
    </p>
  );
}

export function DebtPage({ id }) {
  const { user, shopName } = use_session();
  const loaded = use_load(() => api_get(`/api/debts/${id}`), [id]);
  const [dialog, set_dialog] = useState(null);
  const d = loaded.data;
  if (!d) return <LoadingNote error={loaded.error} />;

  const open = is_open_debt(d);
  const instalments = d.plan !== 'open';
  const may_void = user_can_request(user, 'debts.void');
  const may_adjust = user_can_request(user, 'debts.adjust');
  const reminder = open ? whatsapp_reminder_link(d, shopName) : null;
  const close = () => {
    set_dialog(null);
    loaded.reload();
  };
  const show = (kind, value) => set_dialog({ kind, value });
  const shown_receipt = async (p) => {
    try {
      const r = await api_get(`/api/payments/${p.id}/receipt`);
      show('receipt', { ...r, copy: true });
    } catch {
      // A receipt that cannot be loaded shows nothing.
    }
  };
  const change_saved = (answer) => show('slip', answer);

  const title = `دين رقم ${d.id} — ${d.customer_name}`;
  return (
    <PageFrame
      title={title}
      actions={
        <>
          <a className="button ghost" href="#/debts">
            رجوع
          </a>
          <a className="button ghost" href={`#/customers/${d.customer_id}`}>
            كشف حساب العميل
          </a>
          {reminder ? (
            <a className="button ghost wa-link" href={reminder} target="_blank" rel="noopener noreferrer">
              <MessageCircle size={18} aria-hidden="true" /> تذكير واتساب
            </a>
          ) : null}
          {d.status === 'settled' ? (
            <button type="button" className="ghost" onClick={() => show('certificate')}>
              براءة ذمة
            </button>
          ) : null}
          {d.status !== 'cancelled' ? (
            <button type="button" className="ghost" onClick={() => show('addition')}>
              <Plus size={18} aria-hidden="true" /> إضافة على الدين
            </button>
          ) : null}
          {open ? (
            <button type="button" className="primary" onClick={() => show('payment')}>
              تسجيل دفعة
            </button>
          ) : null}
        </>
      }
    >
      <Tiles d={d} instalments={instalments} />
      <Details d={d} instalments={instalments} mayAdjust={may_adjust} mayVoid={may_void} onOpen={show} />
      <Card title={instalments ? 'جدول الأقساط' : 'السداد'}>
        <Repayment d={d} instalments={instalments} />
      </Card>
      {d.adjustments?.length ? (
        <Card title="ما تغيّر على الدين">
          <AdjustmentsTable adjustments={d.adjustments} admin={may_adjust} onVoid={(a) => show('adjustment-void', a)} />
        </Card>
      ) : null}
      <Card title="الدفعات">
        {d.payments?.length ? (
          <PaymentsTable payments={d.payments} mayVoid={may_void} onReceipt={shown_receipt} onVoid={(p) => show('payment-void', p)} />
        ) : (
          <EmptyNote text="لا توجد دفعات بعد" />
        )}
      </Card>
      <Dialogs d={d} dialog={dialog} onClose={close} onShow={show} onChangeSaved={change_saved} />
    </PageFrame>
  );
}

function Dialogs({ d, dialog, onClose, onShow, onChangeSaved }) {
  if (!dialog) return null;
  const { kind, value } = dialog;
  switch (kind) {
    case 'payment':
      return <DebtPaymentForm debt={d} onClose={onClose} onSaved={(r) => onShow('receipt', r)} />;
    case 'receipt':
      return <PaymentReceipt r={value} onClose={onClose} />;
    case 'addition':
      return <AdditionForm debt={d} onClose={onClose} onSaved={onChangeSaved} />;
    case 'correction':
      return <CorrectionForm debt={d} onClose={onClose} onSaved={onChangeSaved} />;
    case 'discount':
      return <DiscountForm debt={d} onClose={onClose} onSaved={onChangeSaved} />;
    case 'slip':
      return <AdjustmentSlip r={value} onClose={onClose} />;
    case 'certificate':
      return <ClearanceCertificate customer={d.customer_name} debts={[d]} onClose={onClose} />;
    case 'payment-void':
      return <PaymentVoidDialog payment={value} onClose={onClose} />;
    case 'adjustment-void': {
      const text = value.description || value.reason;
      return (
        <ReasonDialog
          title={`إلغاء سطر «${text}» (${format_money(Math.abs(Number(value.amount)))})`}
          path={`/api/adjustments/${value.id}/void`}
          ok="أُلغي السطر"
          onClose={onClose}
        />
      );
    }
    case 'cancel':
      return <ReasonDialog title={`إلغاء الدين رقم ${d.id}`} path={`/api/debts/${d.id}/cancel`} ok="أُلغي الدين" onClose={onClose} />;
    default:
      return null;
  }
}
