import { ArrowLeftRight, Boxes, CircleCheck, FileText, House, Settings, ShoppingCart, UserCog, Users, Wallet } from 'lucide-react';
import { user_can } from '../../lib/perms.js';

export function may_see_team(user) {
  return user_can(user, 'people.manage') || user_can(user, 'users.manage');
}

export const nav_entries = [
  { key: '', label: 'الرئيسية', icon: House },
  { key: 'debts', label: 'الديون والأقساط', icon: Wallet },
  { key: 'customers', label: 'العملاء', icon: Users },
  { key: 'sales', label: 'البيع', icon: ShoppingCart },
  { key: 'stock', label: 'المخزون', icon: Boxes },
  { key: 'cash', label: 'السحوبات والمصاريف', icon: ArrowLeftRight },
  { key: 'close', label: 'إغلاق اليوم', icon: CircleCheck },
  { key: 'report', label: 'التقرير الشامل', icon: FileText },
  { key: 'team', label: 'الفريق', icon: UserCog, shown: may_see_team },
  { key: 'settings', label: 'الإعدادات', icon: Settings },
];
