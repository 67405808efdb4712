// Offers a signed update to users who keep the system, every six hours.
import { Download } from 'lucide-react';
import { useEffect, useState } from 'react';
import { cmd_check_update, cmd_install_update } from '../../lib/commands.js';
import { error_text } from '../../lib/request-error.js';
import { release_highlights } from './release-notes.js';

const kEvery = 6 * 60 * 60 * 1000;

export function UpdatePrompt() {
  const [update, set_update] = useState(null);
  const [later, set_later] = useState(false);
  const [installing, set_installing] = useState(false);
  const [error, set_error] = useState(null);

  useEffect(() => {
    let alive = true;
    const check = () =>
      cmd_check_update().then(
        (answer) => alive && set_update(answer ?? null),
        () => {},
      );
    check();
    const timer = setInterval(check, kEvery);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, []);

  if (!update || later) return null;
  const highlights = release_highlights(update.notes);

  async function install() {
    const question = `سيُغلق البرنامج دقيقة ويُثبَّت الإصدار ${update.version} ثم يفتح من جديد. أكمل البيع المفتوح أولًا. ثبّت الآن؟`;
    if (!window.confirm(question)) return;
    set_error(null);
    set_installing(true);
    try {
      await cmd_install_update();
    } catch (e) {
      set_error(error_text(e));
    } finally {
      set_installing(false);
    }
  }

  return (
    <div className="alert info update" role="region" aria-label="تحديث جديد">
      <Download size={20} aria-hidden="true" />
      <div>
        <strong>{`الإصدار ${update.version} جاهز للتثبيت`}</strong>
        {highlights.length ? <p>{`الجديد فيه: ${highlights.join('، ')}.`}</p> : null}
        {installing ? <p>يُنزَّل التحديث… سيُغلق البرنامج ويفتح من جديد.</p> : null}
        {error ? <p>{error}</p> : null}
        <div className="actions">
          <button type="button" className="primary" disabled={installing} onClick={install}>
            ثبّت الآن
          </button>
          <button type="button" disabled={installing} onClick={() => set_later(true)}>
            لاحقًا
          </button>
        </div>
      </div>
    </div>
  );
}
