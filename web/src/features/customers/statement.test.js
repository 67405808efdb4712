import { describe, expect, it } from 'vitest';
import { statement_text, with_balances } from './statement.js';

describe('with_balances', () => {
  it('adds each line and skips voided ones', () => {
    const lines = [
      { kind: 'debt', label: 'موبايل', debit: 1000000, credit: 200000, voided: 0 },
      { kind: 'payment', label: 'دفعة', debit: 0, credit: 100000, voided: 1 },
      { kind: 'payment', label: 'دفعة', debit: 0, credit: 50000, voided: 0 },
      { kind: 'refund', label: 'زيادة أُعيدت نقدًا', debit: 20000, credit: 0, voided: 0 },
      { kind: 'debt', label: 'عطور', debit: 300000, credit: 0, voided: 1 },
    ];
    expect(with_balances(lines).map((l) => l.balance)).toEqual([800000, 800000, 750000, 770000, 770000]);
  });
});

describe('statement_text', () => {
  it.each([
    [{ kind: 'debt', label: 'موبايل — A15', credit: 200000 }, 'دين: موبايل — A15 (مع المقدمة)'],
    [{ kind: 'debt', label: 'عطور', credit: 0, voided: 1 }, 'دين: عطور — ملغى'],
    [{ kind: 'payment', label: 'دفعة', credit: 5000, voided: 1 }, 'دفعة — ملغى'],
    [{ kind: 'addition', label: 'إضافة — كفر', credit: 0 }, 'إضافة — كفر'],
  ])('%j reads %s', (line, text) => expect(statement_text(line)).toBe(text));
});
