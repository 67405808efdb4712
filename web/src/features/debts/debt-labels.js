// Fixed texts and sizes of the debts screens.
export const DEBT_PAGE_SIZE = 100;

export const ADJUSTMENT_KIND_LABELS = {
  addition: 'إضافة',
  return: 'إرجاع',
  discount: 'خصم',
  correction: 'تصحيح',
};

export const PAYMENT_KIND_LABELS = { payment: 'دفعة', refund: 'ردّ للعميل' };

export function is_open_debt(debt) {
  return debt.status !== 'settled' && debt.status !== 'cancelled';
}

// "+" for what raised the debt, "−" (U+2212) for what lowered it.
export function signed_money_sign(adjustment) {
  const up = adjustment.kind === 'addition' || (adjustment.kind === 'correction' && Number(adjustment.amount) > 0);
  return up ? '+' : '\u2212';
}
