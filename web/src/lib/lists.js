// The shop's fixed lists, in the order the screens show them.

export const approvable_perms = ['debts.void', 'debts.adjust', 'sales.return'];

export const role_options = [
  { value: 'admin', label: 'مدير' },
  { value: 'supervisor', label: 'مشرف' },
  { value: 'employee', label: 'موظف' },
  { value: 'viewer', label: 'مشاهد' },
];

export const debt_status_labels = {
  red: 'متأخر',
  orange: 'تنبيه',
  green: 'منتظم',
  settled: 'مسدد',
  cancelled: 'ملغى',
};

export const debt_item_kinds = ['موبايل', 'إكسسوارات', 'عطور', 'ساعات', 'صيانة', 'أخرى'];

export const expense_categories = [
  'رصيد', 'كهرباء', 'إيجار', 'زينة', 'نقل', 'ضيافة', 'صيانة المحل', 'أخرى',
];

export const item_category_labels = {
  accessory: 'إكسسوارات',
  perfume: 'عطور',
  watch: 'ساعات',
  box: 'علب ومواد تغليف',
  other: 'أخرى',
};

export const unit_labels = { piece: 'قطعة', gram: 'غرام', ml: 'مل' };
