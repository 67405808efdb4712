// The debts list with the month's debt figures, a search, status tabs and
// paging by look-ahead: one row more than shown is asked for.
import { useCallback, useMemo, useState } from 'react';
import { ChoiceChips } from '../../components/choice.jsx';
import { EmptyNote, LoadingNote, Stat, StatusDot } from '../../components/notes.jsx';
import { PageFrame } from '../../components/page-frame.jsx';
import { PaymentReceipt } from '../../components/payment-receipt.jsx';
import { use_load } from '../../components/use-load.js';
import { api_get } from '../../lib/api.js';
import { format_money } from '../../lib/format.js';
import { use_session } from '../../lib/session.js';
import { use_debounced } from '../../lib/use-debounced.js';
import { DEBT_PAGE_SIZE } from './debt-labels.js';
import { DebtPaymentForm } from './debt-payment-form.jsx';
import { DebtsTable } from './debts-table.jsx';

const dot = (status, text) => (
  <>
    <StatusDot status={status} />
    {text}
  </>
);

export const DEBT_STATUS_TABS = [
  { value: 'open', label: 'المفتوحة' },
  { value: 'red', label: dot('red', ' متأخر') },
  { value: 'orange', label: dot('orange', ' تنبيه') },
  { value: 'green', label: dot('green', ' منتظم') },
  { value: 'settled', label: dot('settled', ' مسدد') },
  { value: 'all', label: 'الكل' },
];

function DebtFigures() {
  const dash = use_load(() => api_get('/api/dashboard'));
  const d = dash.data?.debts;
  if (!d) return null;
  return (
    <div className="stats stats-4">
      <Stat label="مجموع الديون (الباقي)" value={format_money(d.remaining)} />
      <Stat label="المطلوب هذا الشهر" value={format_money(d.due_this_month)} tone="warn" />
      <Stat label="المحصّل هذا الشهر" value={format_money(d.collected_this_month)} tone="good" />
      <Stat label="المتأخر" value={format_money(d.arrears)} tone={Number(d.arrears) > 0 ? 'bad' : undefined} />
    </div>
  );
}

export function DebtsScreen() {
  const { shopName } = use_session();
  const [search, set_search] = useState('');
  const [tab, set_tab] = useState('open');
  const [size, set_size] = useState(DEBT_PAGE_SIZE);
  const [paying, set_paying] = useState(null);
  const [receipt, set_receipt] = useState(null);
  const q = use_debounced(search, 250);
  const list = use_load(
    () => api_get(`/api/debts?status=${tab}&q=${encodeURIComponent(q)}&limit=${size + 1}`),
    [tab, q, size],
  );
  const rows = useMemo(() => (Array.isArray(list.data) ? list.data.slice(0, size) : []), [list.data, size]);
  const more = Array.isArray(list.data) && list.data.length > size;
  const on_pay = useCallback((debt) => set_paying(debt), []);

  return (
    <PageFrame
      title="الديون والأقساط"
      actions={
        <a className="button primary" href="#/debts/new">
          + دين جديد (F3)
        </a>
      }
    >
      <DebtFigures />
      <div className="toolbar list-toolbar">
        <input
          type="search"
          className="search"
          placeholder="ابحث بالاسم أو الهاتف أو نوع الحاجة…"
          aria-label="بحث"
          value={search}
          autoFocus
          onChange={(e) => {
            set_search(e.target.value);
            set_size(DEBT_PAGE_SIZE);
          }}
        />
        <ChoiceChips
          value={tab}
          onChange={(t) => {
            set_tab(t);
            set_size(DEBT_PAGE_SIZE);
          }}
          options={DEBT_STATUS_TABS}
        />
      </div>
      <div className="card">
        {list.data === undefined || (list.error && !Array.isArray(list.data)) ? (
          <LoadingNote error={list.error} />
        ) : rows.length === 0 ? (
          <EmptyNote text="لا توجد ديون مطابقة" />
        ) : (
          <>
            <DebtsTable rows={rows} shopName={shopName} onPay={on_pay} />
            {more ? (
              <div className="more-row no-print">
                <button type="button" className="ghost" onClick={() => set_size((s) => s + DEBT_PAGE_SIZE)}>
                  عرض {DEBT_PAGE_SIZE} أخرى
                </button>
                <span className="muted small">الأكثر إلحاحًا أولًا</span>
              </div>
            ) : null}
          </>
        )}
      </div>
      {paying ? (
        <DebtPaymentForm
          debt={paying}
          onClose={() => set_paying(null)}
          onSaved={(r) => {
            set_paying(null);
            set_receipt(r);
          }}
        />
      ) : null}
      {receipt ? <PaymentReceipt r={receipt} onClose={() => set_receipt(null)} /> : null}
    </PageFrame>
  );
}
