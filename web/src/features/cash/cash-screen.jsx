// "السحوبات والمصاريف": withdrawals by person and the shop's expenses, for a
// chosen month.
import { useState } from 'react';
import { PageFrame } from '../../components/page-frame.jsx';
import { local_today } from '../../lib/format.js';
import { ExpensesCard } from './expenses-card.jsx';
import { WithdrawalsCard } from './withdrawals-card.jsx';
import './cash.css';

export function CashScreen() {
  const [month, set_month] = useState(() => local_today().slice(0, 7));
  return (
    <PageFrame
      title="السحوبات والمصاريف"
      actions={
        <input
          type="month"
          aria-label="الشهر"
          className="month-input"
          value={month}
          onChange={(e) => e.target.value && set_month(e.target.value)}
        />
      }
    >
      <div className="grid-2">
        <WithdrawalsCard month={month} />
        <ExpensesCard month={month} />
      </div>
    </PageFrame>
  );
}
