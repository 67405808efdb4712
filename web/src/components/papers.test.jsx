import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { AdjustmentSlip } from './adjustment-slip.jsx';
import { ClearanceCertificate } from './clearance-certificate.jsx';
import { PaymentReceipt } from './payment-receipt.jsx';
import { TestSession } from './test-session.jsx';

const paper = (element) => {
  render(<TestSession>{element}</TestSession>);
  return Array.from(document.querySelectorAll('.receipt p, .receipt h4'), (p) => p.textContent);
};

const receipt = {
  receipt_no: 41,
  amount: 150000,
  voided: 0,
  created_at: '2026-03-05T10:15:00+03:00',
  customer_name: 'حسين علي',
  kind: 'موبايل',
  description: 'A15',
  received_by_name: 'علي',
  entered_by: 'أحمد كريم',
  source: 'cash',
  shop_name: 'محل النور',
  shop_phone: '0770 000 1111',
  parts: [{ debt_id: 1, kind: 'موبايل', description: 'A15', amount: 150000, voided: 0, remaining: 450000 }],
  remaining: 450000,
  months_left: 3,
  customer_credit: 0,
};

const three = [
  { debt_id: 1, kind: 'موبايل', description: '', amount: 100000, voided: 0, remaining: 0 },
  { debt_id: 2, kind: 'عطور', description: 'عود', amount: 30000, voided: 0, remaining: 20000 },
  { debt_id: 3, kind: 'ساعات', description: '', amount: 20000, voided: 0, remaining: 0 },
];

describe('PaymentReceipt', () => {
  it('prints one debt with its goods, what is left and the months left', () => {
    expect(paper(<PaymentReceipt r={receipt} onClose={() => {}} />)).toEqual([
      'محل النور',
      '0770 000 1111',
      'وصل استلام رقم 41',
      '2026-03-05 10:15',
      'العميل: حسين علي',
      'الحاجة: موبايل — A15',
      'المبلغ المستلم: 150,000 د.ع',
      'الباقي: 450,000 د.ع',
      'الأشهر المتبقية: 3',
      'المستلم: علي · 2026-03-05',
      'شكرًا لتعاملكم معنا',
    ]);
  });

  it('lists each part of a payment over three debts and what the customer owes on all', () => {
    const lines = paper(<PaymentReceipt r={{ ...receipt, parts: three, remaining: 20000, months_left: 0 }} onClose={() => {}} />);
    expect(lines).toContain('عطور — عود: 30,000 د.ع · الباقي 20,000 د.ع');
    expect(lines).toContain('الباقي على العميل كله: 20,000 د.ع');
    expect(lines.filter((l) => l.startsWith('الحاجة') || l.startsWith('الأشهر'))).toEqual([]);
  });

  it.each([
    ['all parts voided', { voided: 1, amount: 0 }, ['ملغى', 'المبلغ المستلم: 0 د.ع']],
    ['paid from credit, nothing left', { source: 'credit', remaining: 0, customer_credit: 5000, received_by_name: null }, ['دُفع من رصيد العميل', 'رصيد العميل: 5,000 د.ع', 'تم السداد كاملًا — براءة ذمة', 'المستلم: أحمد كريم · 2026-03-05']],
    ['a copy', { copy: true }, ['نسخة', 'الباقي حتى اليوم: 450,000 د.ع']],
  ])('%s', (_, change, expected) => {
    const lines = paper(<PaymentReceipt r={{ ...receipt, ...change }} onClose={() => {}} />);
    for (const line of expected) expect(lines).toContain(line);
  });
});

const slip = (adjustment) => ({
  slip: {
    debt_id: 7,
    kind: 'موبايل',
    description: '',
    customer_name: 'زينب',
    shop_phone: '',
    monthly: 100000,
    total: 980000,
    paid: 0,
    remaining: 980000,
    months_left: 10,
    adjustment,
  },
});

describe('AdjustmentSlip', () => {
  it.each([
    [{ kind: 'correction', amount: -20000, description: '' }, 'وصل تصحيح دين — دين رقم 7', 'نُقص: 20,000 د.ع'],
    [{ kind: 'correction', amount: 15000, description: 'سعر' }, 'وصل تصحيح دين — دين رقم 7', 'زِيد: 15,000 د.ع (سعر)'],
    [{ kind: 'discount', amount: -5000, description: '' }, 'وصل خصم — دين رقم 7', 'خُصم: 5,000 د.ع'],
    [{ kind: 'addition', amount: 50000, description: 'كفر' }, 'وصل إضافة على دين — دين رقم 7', 'أُضيف: 50,000 د.ع (كفر)'],
  ])('%j', (adjustment, first, big) => {
    const lines = paper(<AdjustmentSlip r={slip({ ...adjustment, created_at: '2026-03-05T10:15:00+03:00', entered_by: 'أحمد' })} onClose={() => {}} />);
    expect(lines[1]).toBe(first);
    expect(lines).toContain(big);
    expect(lines).toContain('القسط 100,000 د.ع · الأشهر المتبقية 10');
    expect(lines).toContain('بواسطة: أحمد · 2026-03-05');
  });

  it('has no amount, date or signature line for a change of terms', () => {
    const lines = paper(<AdjustmentSlip r={slip(null)} onClose={() => {}} />);
    expect(lines.slice(0, 2)).toEqual(['محل النور', 'دين رقم 7']);
    expect(lines.some((l) => l.startsWith('بواسطة'))).toBe(false);
    expect(document.querySelector('h3').textContent).toBe('تعديل الدين');
  });
});

describe('ClearanceCertificate', () => {
  it('sums the debts it covers', () => {
    const debts = [
      { id: 3, kind: 'عطور', description: '', total: 300000, status: 'settled' },
      { id: 5, kind: 'ساعات', description: 'كاسيو', total: 450000, status: 'settled' },
    ];
    const lines = paper(<ClearanceCertificate customer="سارة" debts={debts} onClose={() => {}} />);
    expect(lines).toContain('نشهد أن سارة سدّد كامل ما عليه من 2 ديون البالغ 750,000 د.ع، ولم يبقَ عليه شيء لنا.');
    expect(lines).toContain('ساعات — كاسيو: 450,000 د.ع مسدد');
  });
});
