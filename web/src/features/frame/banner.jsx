// The warning above every screen: no connection, or a main-computer clock
// that saving waits on.
import { format_number } from '../../lib/format.js';

export function banner_text(offline, health) {
  if (offline) return 'لا يوجد اتصال بالخادم — لا يمكن الحفظ حتى يعود الاتصال';
  const clock = health?.clock;
  if (clock?.state === 'backward') {
    return `ساعة الحاسبة الرئيسية رجعت للخلف ${format_number(clock.minutes)} دقيقة — الحفظ متوقف حتى يؤكد المدير التاريخ من الإعدادات`;
  }
  if (clock?.state === 'forward_jump') {
    return `تاريخ الحاسبة الرئيسية قفز ${clock.days} يومًا للأمام — الحفظ متوقف حتى يؤكد المدير التاريخ من الإعدادات`;
  }
  return null;
}

export function Banner({ offline, health }) {
  const text = banner_text(offline, health);
  if (!text) return null;
  return (
    <div className="alert" role="alert">
      {text}
    </div>
  );
}
