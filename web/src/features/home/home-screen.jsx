// The first screen after sign-in: a greeting, the start checklist, quick
// actions, the day's and month's figures and four cards.
import { ArrowLeftRight, FilePlus2, HandCoins, ShoppingCart } from 'lucide-react';
import { LoadingNote, Stat } from '../../components/notes.jsx';
import { PageFrame } from '../../components/page-frame.jsx';
import { use_load } from '../../components/use-load.js';
import { api_get } from '../../lib/api.js';
import { format_money } from '../../lib/format.js';
import { use_session } from '../../lib/session.js';
import { go_to } from '../frame/route.js';
import { HomeCards } from './home-cards.jsx';
import { StartChecklist } from './start-checklist.jsx';
import './home.css';

const kQuickActions = [
  { href: '#/sales', label: 'بيع', key: 'F1', icon: ShoppingCart },
  { href: '#/debts', label: 'تسجيل دفعة', key: 'F2', icon: HandCoins },
  { href: '#/debts/new', label: 'دين جديد', key: 'F3', icon: FilePlus2 },
  { href: '#/cash', label: 'مصروف / سحب', icon: ArrowLeftRight },
];

function QuickActions() {
  return (
    <nav className="quick-tiles" aria-label="إجراءات سريعة">
      {kQuickActions.map(({ href, label, key, icon: Icon }) => (
        <a key={href} href={href} className="quick-tile">
          <Icon size={30} strokeWidth={1.75} aria-hidden="true" />
          <span className="quick-label">{label}</span>
          {key ? <kbd>{key}</kbd> : null}
        </a>
      ))}
    </nav>
  );
}

const link = (path) => () => go_to(path);

export function HomeScreen() {
  const { user } = use_session();
  const dashboard = use_load(() => api_get('/api/dashboard'));
  const people = use_load(() => api_get('/api/people'));
  const closes = use_load(() => api_get('/api/closes'));
  const d = dashboard.data;
  return (
    <PageFrame title={`أهلًا ${user.display_name}`}>
      {!d ? (
        <LoadingNote error={dashboard.error} />
      ) : (
        <>
          <StartChecklist dashboard={d} people={people.data} closes={closes.data} />
          <QuickActions />
          <h3 className="section-head">الديون والأقساط</h3>
          <div className="stats stats-4">
            <Stat label="مجموع الديون (الباقي)" value={format_money(d.debts.remaining)} onClick={link('debts')} />
            <Stat label="المطلوب هذا الشهر" value={format_money(d.debts.due_this_month)} tone="warn" onClick={link('debts')} />
            <Stat label="المحصّل هذا الشهر" value={format_money(d.debts.collected_this_month)} tone="good" />
            <Stat
              label="المتأخر"
              value={format_money(d.debts.arrears)}
              tone={Number(d.debts.arrears) > 0 ? 'bad' : undefined}
              onClick={link('debts')}
            />
          </div>
          <h3 className="section-head">المبيعات والمحل</h3>
          <div className="stats stats-3">
            <Stat label="مبيعات اليوم" value={format_money(d.sales_today.total)} onClick={link('sales')} />
            <Stat label="ربح اليوم" value={format_money(d.sales_today.profit)} tone="good" />
            <Stat label="مبيعات الشهر" value={format_money(d.sales_month.total)} />
            <Stat label="ربح الشهر" value={format_money(d.sales_month.profit)} tone="good" />
            <Stat label="رأس المال (البضاعة بسعر الشراء)" value={format_money(d.capital)} onClick={link('stock')} />
            <Stat label="إجمالي أموال المحل (رأس المال + الديون)" value={format_money(d.shop_worth)} />
          </div>
          <HomeCards dashboard={d} />
        </>
      )}
    </PageFrame>
  );
}
