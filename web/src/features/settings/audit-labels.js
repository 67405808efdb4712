// The Arabic name of each audit action, and how a stored before or after
// state is shown.

export const AUDIT_ACTION_LABELS = {
  'debt.create': 'دين جديد',
  'debt.create_opening': 'دين افتتاحي',
  'debt.cancel': 'إلغاء دين',
  'payment.create': 'دفعة',
  'payment.void': 'إلغاء دفعة',
  'customer.create': 'عميل جديد',
  'customer.update': 'تعديل عميل',
  'sale.create': 'بيع',
  'sale.return': 'إرجاع',
  'item.create': 'صنف جديد',
  'item.update': 'تعديل صنف',
  'item.receive': 'استلام بضاعة',
  'item.adjust': 'تسوية مخزون',
  'phone.create': 'موبايل جديد',
  'phone.update': 'تعديل موبايل',
  'withdrawal.create': 'سحب',
  'expense.create': 'مصروف',
  'day.close': 'إغلاق يوم',
  'clock.confirm': 'تأكيد الساعة',
  'user.create': 'حساب جديد',
  'user.update': 'تعديل حساب',
  'user.update+password': 'تغيير كلمة مرور',
  'person.create': 'شخص جديد',
  'person.update': 'تعديل شخص',
  'system.setup': 'التشغيل الأول',
  'demo.seed': 'بيانات تجريبية',
  'debt.addition': 'إضافة على دين',
  'debt.return': 'إرجاع من دين',
  'debt.discount': 'خصم من دين',
  'debt.correction': 'تصحيح مبلغ دين',
  'debt.terms': 'تعديل أقساط دين',
  'debt.adjustment_void': 'إلغاء سطر من دين',
  'payment.refund': 'مبلغ أُعيد لزبون',
  'shop.update': 'تعديل اسم المحل',
  'people.sample_staff': 'إخفاء أسماء تجريبية',
};

export function audit_label(action) {
  return Object.hasOwn(AUDIT_ACTION_LABELS, action) ? AUDIT_ACTION_LABELS[action] : action;
}

// "—" for nothing; JSON indented by two spaces; any other text as it is.
export function audit_json_text(value) {
  if (value === null || value === undefined || value === '') return '—';
  try {
    return JSON.stringify(JSON.parse(value), null, 2);
  } catch {
    return String(value);
  }
}
