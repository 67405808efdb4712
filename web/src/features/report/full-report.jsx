// One printable page of the shop's main figures, every open debt, every
// active item and every phone in stock. Opened as "#/report/save" it saves
// itself as a PDF once its data has arrived, then shows "#/report".
import { useEffect, useRef } from 'react';
import { Card, LoadingNote, Stat } from '../../components/notes.jsx';
import { PageFrame } from '../../components/page-frame.jsx';
import { use_notify } from '../../components/toasts.jsx';
import { use_load } from '../../components/use-load.js';
import { api_get } from '../../lib/api.js';
import { save_page_pdf } from '../../lib/commands.js';
import { format_money, pdf_file_name } from '../../lib/format.js';
import { error_text } from '../../lib/request-error.js';
import { use_session } from '../../lib/session.js';
import { ReportTables } from './report-tables.jsx';
import './report.css';

export const FULL_REPORT_TITLE = 'التقرير الشامل';
const kSaveDelay = 300;

function use_save_once(ready, save) {
  const { shopName, bump } = use_session();
  const notify = use_notify();
  const started = useRef(false);
  useEffect(() => {
    if (!save || !ready || started.current) return undefined;
    started.current = true;
    const timer = setTimeout(async () => {
      try {
        const result = await save_page_pdf(pdf_file_name(shopName, FULL_REPORT_TITLE));
        if (result && result !== 'printed') notify(`تم حفظ الملف: ${result}`);
        bump();
      } catch (err) {
        notify(error_text(err), 'err');
      }
      window.location.replace('#/report');
    }, kSaveDelay);
    return undefined;
  }, [save, ready, shopName, bump, notify]);
}

export function FullReport({ save = false }) {
  const dashboard = use_load(() => api_get('/api/dashboard'));
  const debts = use_load(() => api_get('/api/debts?status=open&q='));
  const items = use_load(() => api_get('/api/items'));
  const phones = use_load(() => api_get('/api/phones?status=in_stock&q='));
  const ready = Boolean(dashboard.data && debts.data && items.data && phones.data);
  use_save_once(ready, save);

  if (!ready) {
    return (
      <PageFrame title={FULL_REPORT_TITLE}>
        <LoadingNote error={dashboard.error} />
      </PageFrame>
    );
  }
  const d = dashboard.data;
  const withdrawals = Array.isArray(d.withdrawals_month) ? d.withdrawals_month : [];
  return (
    <PageFrame title={FULL_REPORT_TITLE}>
      <h3 className="section-head">الأرقام الرئيسية</h3>
      <div className="stats stats-4">
        <Stat label="مجموع الديون (الباقي)" value={format_money(d.debts.remaining)} />
        <Stat label="المتأخر" value={format_money(d.debts.arrears)} tone={Number(d.debts.arrears) > 0 ? 'bad' : undefined} />
        <Stat label="المحصّل هذا الشهر" value={format_money(d.debts.collected_this_month)} tone="good" />
        <Stat label="المطلوب هذا الشهر" value={format_money(d.debts.due_this_month)} tone="warn" />
        <Stat label="مبيعات الشهر" value={format_money(d.sales_month.total)} />
        <Stat label="ربح الشهر" value={format_money(d.sales_month.profit)} tone="good" />
        <Stat label="رأس المال (البضاعة)" value={format_money(d.capital)} />
        <Stat label="إجمالي أموال المحل" value={format_money(d.shop_worth)} />
      </div>
      <ReportTables debts={debts.data} items={items.data} phones={phones.data} />
      <Card title="هذا الشهر">
        <p>
          المصاريف: <strong>{format_money(d.expenses_month)}</strong>
        </p>
        {withdrawals.length === 0 ? (
          <p className="muted">لا توجد سحوبات</p>
        ) : (
          <p>{`السحوبات: ${withdrawals.map((w) => `${w.person_name} ${format_money(w.total)}`).join(' · ')}`}</p>
        )}
      </Card>
    </PageFrame>
  );
}
