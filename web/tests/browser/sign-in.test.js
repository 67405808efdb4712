// First-run setup, sign-in by PIN and by password, the forced steps and the
// frame around the screens, in Chromium against a real dremo-server.
import { describe, expect, it } from 'vitest';
import { add_user, browser_suite, call, manager, set_pin, setup_shop, shot_path } from '../support/browser.js';

const suite = browser_suite();
const fresh_shop = (options) => suite.shop(options);
const page_of = (front, options) => suite.page(front, options);

describe('SignIn.setup', () => {
  it('checks the form, routes the server refusal and shows the recovery code once', async () => {
    const { server, front } = await fresh_shop({ set_up: false });
    const { page, foreign, sent } = await page_of(front);
    await page.goto(front.url);
    await page.getByRole('heading', { name: 'أهلًا بك في Dremo Vevud' }).waitFor();
    await page.screenshot({ path: shot_path('setup.png'), fullPage: true });
    const setup_posts = () => sent.filter((r) => r.path === '/api/setup').length;
    const create = page.getByRole('button', { name: 'إنشاء الحساب والدخول' });

    await create.click();
    await page.getByRole('alert').filter({ hasText: 'اكتب اسم المحل' }).waitFor();
    expect(await page.locator('.field-bad .field-error').textContent()).toBe('اكتب اسم المحل');

    await page.locator('input[name=shop_name]').fill('محل النور');
    await page.locator('input[name=display_name]').fill(manager.display_name);
    await page.locator('input[name=username]').fill('manager');
    await page.locator('input[name=password]').fill('short');
    await page.locator('input[name=confirm]').fill('shorter');
    await create.click();
    await page.getByRole('alert').filter({ hasText: 'كلمتا المرور غير متطابقتين' }).waitFor();
    expect(setup_posts()).toBe(0);

    await page.locator('input[name=confirm]').fill('short');
    await create.click();
    const weak = page.locator('.field-bad .field-error');
    await weak.waitFor();
    expect(await weak.textContent()).toContain('كلمة المرور');
    expect(await page.locator('.field-bad .field-label').textContent()).toBe('كلمة المرور');

    // Each refusal stands under its own field only: the guessable-password
    // text also says "الاسم", yet it belongs to the password, not the name.
    const refusals = [
      [{ password: 'password123', confirm: 'password123' }, 'كلمة المرور', 'سهلة التخمين'],
      [{ password: manager.password, confirm: manager.password, display_name: '' }, 'اسمك', 'الاسم مطلوب'],
    ];
    for (const [values, label, text] of refusals) {
      for (const [name, value] of Object.entries(values)) await page.locator(`input[name=${name}]`).fill(value);
      await create.click();
      await page.locator('.field-bad .field-error').filter({ hasText: text }).waitFor();
      expect(await page.locator('.field-bad .field-label').allTextContents()).toEqual([label]);
      expect(await page.locator('.form-error').textContent()).toContain(text);
    }
    await page.locator('input[name=display_name]').fill(manager.display_name);

    // The button stays disabled while the request runs.
    let release;
    await page.route('**/api/setup', async (route) => {
      await new Promise((r) => {
        release = r;
      });
      await route.continue();
    });
    await page.locator('input[name=password]').fill(manager.password);
    await page.locator('input[name=confirm]').fill(manager.password);
    await create.click();
    await page.waitForFunction(() =>
      [...document.querySelectorAll('button')].some((b) => b.textContent === 'إنشاء الحساب والدخول' && b.disabled),
    );
    while (!release) await new Promise((r) => setTimeout(r, 20));
    release();

    await page.getByRole('heading', { name: 'رمز الاسترداد' }).waitFor();
    const code = await page.locator('.recovery-code').textContent();
    expect(code).toMatch(/^[A-Z2-9]{5}(-[A-Z2-9]{5}){3}$/);
    const go_on = page.getByRole('button', { name: 'متابعة' });
    expect(await go_on.isDisabled()).toBe(true);

    await page.emulateMedia({ media: 'print' });
    const printed = await page.evaluate(() =>
      [...document.querySelectorAll('main.auth > *, .recovery-card button, .recovery-card .check')]
        .filter((el) => getComputedStyle(el).display !== 'none')
        .map((el) => el.className),
    );
    expect(printed).toEqual(['card auth-card recovery-card']);
    await page.screenshot({ path: shot_path('recovery-print.png') });
    await page.emulateMedia({ media: 'screen' });

    await page.getByRole('checkbox').check();
    await go_on.click();
    await page.locator('.sidebar').getByText('محل النور').waitFor();
    const storage = await page.evaluate(() => ({
      session: sessionStorage.getItem('dremo_token'),
      local: Object.keys(localStorage),
    }));
    expect(storage.session).toMatch(/^[0-9a-f]{64}$/);
    expect(storage.local).toEqual(['dremo_font']);
    expect((await call(server, 'GET', '/api/health')).body.needs_setup).toBe(false);
    expect(foreign).toEqual([]);
  });

  it('shows that another computer set the shop up already', async () => {
    const { server, front } = await fresh_shop({ set_up: false });
    const { page } = await page_of(front);
    await page.goto(front.url);
    await page.getByRole('heading', { name: 'أهلًا بك في Dremo Vevud' }).waitFor();
    await setup_shop(server);
    await page.locator('input[name=shop_name]').fill('محل آخر');
    await page.locator('input[name=display_name]').fill('سعد');
    await page.locator('input[name=username]').fill('saad');
    await page.locator('input[name=password]').fill(manager.password);
    await page.locator('input[name=confirm]').fill(manager.password);
    await page.getByRole('button', { name: 'إنشاء الحساب والدخول' }).click();
    await page.getByRole('alert').filter({ hasText: 'تم إعداد النظام مسبقًا' }).waitFor();
    expect(await page.locator('.field-bad').count()).toBe(0);
  });
});

describe('SignIn.pin and password', () => {
  it('signs in by name and PIN, and empties the PIN after a refusal', async () => {
    const { server, front, token } = await fresh_shop();
    await set_pin(server, token, manager.password, '482916');
    const { page } = await page_of(front);
    await page.goto(front.url);
    await page.getByText('اختر اسمك واكتب رقمك السري').waitFor();
    await page.screenshot({ path: shot_path('sign-in-pin.png') });
    expect(await page.getByRole('button', { name: manager.display_name }).getAttribute('aria-pressed')).toBe('true');

    const pin = page.locator('input[name=pin]');
    const enter = page.getByRole('button', { name: 'دخول', exact: true });
    await pin.click();
    await page.keyboard.type('٤٨٢٩١');
    expect(await pin.inputValue()).toBe('48291');
    expect(await enter.isDisabled()).toBe(true);
    await page.keyboard.type('x٥٧');
    expect(await pin.inputValue()).toBe('482915');
    await enter.click();
    const refusal = page.getByRole('alert');
    await refusal.waitFor();
    expect(await refusal.textContent()).toMatch(/ غير صحيح$/);
    expect(await pin.inputValue()).toBe('');

    await pin.fill('482916');
    await enter.click();
    await page.locator('.sidebar').waitFor();
    expect(await page.locator('.side-foot').textContent()).toContain('(مدير)');
  });

  it('shows the PIN lock after five wrong PINs', async () => {
    const { server, front, token } = await fresh_shop();
    await set_pin(server, token, manager.password, '482916');
    const me = (await call(server, 'GET', '/api/me', undefined, token)).body.user;
    for (let i = 0; i < 4; i += 1) await call(server, 'POST', '/api/login/pin', { user_id: me.id, pin: '111111', device: 't' });
    const { page } = await page_of(front);
    await page.goto(front.url);
    await page.locator('input[name=pin]').fill('135790');
    await page.getByRole('button', { name: 'دخول', exact: true }).click();
    const lock = page.getByRole('alert');
    await lock.waitFor();
    expect(await lock.textContent()).toMatch(/^أُدخل .* خطأً .* مرات؛ الدخول بكلمة المرور يعيده$/);
    expect(await page.locator('input[name=pin]').inputValue()).toBe('');
  });

  it('signs in by password and shows the tries left and the lock', async () => {
    const { server, front, token } = await fresh_shop();
    await add_user(server, token, { username: 'sara', display_name: 'سارة', role: 'employee', password: 'green-window-river-7' });
    for (let i = 0; i < 5; i += 1) await call(server, 'POST', '/api/login', { username: 'sara', password: 'wrong', device: 't' });
    const { page } = await page_of(front);
    await page.goto(front.url);
    await page.getByText('تسجيل الدخول').waitFor();
    expect(await page.getByRole('button', { name: 'الدخول بالاسم والرقم السري' }).count()).toBe(0);

    await page.locator('input[name=username]').fill('manager');
    await page.locator('input[name=password]').fill('not-the-password');
    await page.getByRole('button', { name: 'دخول' }).click();
    await page.getByRole('alert').waitFor();
    expect(await page.getByRole('alert').textContent()).toBe(
      'اسم المستخدم أو كلمة المرور غير صحيحة (بقيت 4 محاولات قبل القفل)',
    );
    expect(await page.locator('input[name=password]').inputValue()).toBe('not-the-password');

    await page.locator('input[name=username]').fill('sara');
    await page.locator('input[name=password]').fill('green-window-river-7');
    await page.getByRole('button', { name: 'دخول' }).click();
    await page.getByRole('alert').filter({ hasText: 'الحساب مقفل بعد' }).waitFor();

    await page.locator('input[name=username]').fill('manager');
    await page.locator('input[name=password]').fill(manager.password);
    await page.getByRole('button', { name: 'دخول' }).click();
    await page.locator('.sidebar').getByText('محل النور').waitFor();
  });

  it('leads a user with a temporary password through the new password first', async () => {
    const { server, front, token } = await fresh_shop();
    const made = await call(server, 'POST', '/api/users', {
      username: 'ali', display_name: 'علي', role: 'employee', password: 'temporary-pass-4821', active: true,
    }, token);
    expect(made.status).toBe(200);
    const { page } = await page_of(front);
    await page.goto(front.url);
    await page.locator('input[name=username]').fill('ali');
    await page.locator('input[name=password]').fill('temporary-pass-4821');
    await page.getByRole('button', { name: 'دخول' }).click();
    await page.getByRole('heading', { name: 'كلمة مرور جديدة' }).waitFor();
    expect(await page.locator('.sidebar').count()).toBe(0);
    expect(await page.getByText('كلمة المرور المؤقتة').count()).toBe(1);
    await page.locator('input[name=current]').fill('temporary-pass-4821');
    await page.locator('input[name=new]').fill('olive-tower-candle-93');
    await page.locator('input[name=confirm]').fill('olive-tower-candle-93');
    await page.getByRole('button', { name: 'حفظ كلمة المرور' }).click();
    await page.locator('.sidebar').waitFor();

    // Team is for those who manage people or accounts.
    expect(await page.locator('.side-nav').textContent()).not.toContain('الفريق');
    await page.goto(`${front.url}#/team`);
    await page.getByRole('heading', { name: 'أهلًا علي', level: 2 }).waitFor();
  });

  it('returns to sign-in when the session ends in the middle of work', async () => {
    const { server, front, token } = await fresh_shop();
    const { page } = await page_of(front, { token });
    await page.goto(`${front.url}#/settings`);
    await page.getByRole('heading', { name: 'الإعدادات', level: 2 }).waitFor();
    await call(server, 'POST', '/api/me/logout-all', {}, token);
    await page.keyboard.press('Control+K');
    await page.keyboard.type('سا');
    await page.getByText('تسجيل الدخول').waitFor();
    expect(await page.evaluate(() => sessionStorage.getItem('dremo_token'))).toBeNull();
  });

  it('drops a stale token at start without signing out', async () => {
    const { front } = await fresh_shop();
    const { page, sent } = await page_of(front, { token: 'f'.repeat(64) });
    await page.goto(front.url);
    await page.getByText('تسجيل الدخول').waitFor();
    expect(sent.some((r) => r.path === '/api/logout')).toBe(false);
    expect(await page.evaluate(() => sessionStorage.getItem('dremo_token'))).toBeNull();
  });
});

describe('Frame.navigation', () => {
  it('searches customers, phones and items and opens a hit with the keys', async () => {
    const { server, front, token } = await fresh_shop();
    for (let i = 1; i <= 7; i += 1) {
      const made = await call(server, 'POST', '/api/items', {
        category: 'watch', name: `ساعة رقم ${i}`, unit: 'piece', quantity: i, unit_cost: 1000, sale_price: 2000,
      }, token);
      expect(made.status).toBe(200);
    }
    const phone = await call(server, 'POST', '/api/phones', {
      imei: '356789012345678', brand: 'Samsung', model: 'ساعة A1', specs: '', condition: 'new', cost: 100000,
      price_min: 150000, price_max: 175000, seller_name: '', seller_phone: '', opening: true,
    }, token);
    expect(phone.status).toBe(200);

    const customer = await call(server, 'POST', '/api/customers', { name: 'حسن أبو الساعة', phone: '07701234567' }, token);
    await call(server, 'POST', '/api/debts', { customer_id: customer.body.id, total: 50000, kind: 'ساعات', plan: 'open' }, token);

    const { page, sent } = await page_of(front, { token });
    await page.goto(front.url);
    await page.locator('.sidebar').waitFor();
    await page.keyboard.press('/');
    expect(await page.evaluate(() => document.activeElement.getAttribute('aria-label'))).toBe('بحث عن عميل أو موبايل أو صنف');
    await page.keyboard.type('س');
    await page.waitForTimeout(400);
    expect(sent.filter((r) => r.path.includes('q='))).toEqual([]);
    expect(await page.locator('.suggestions').count()).toBe(0);

    await page.keyboard.type('اعة');
    await page.getByRole('option').first().waitFor();
    const q = encodeURIComponent('ساعة');
    expect(sent.filter((r) => r.path.includes('q=')).map((r) => r.path).sort()).toEqual(
      [`/api/customers?q=${q}`, `/api/items?q=${q}`, `/api/phones?status=all&q=${q}`].sort(),
    );
    await page.getByRole('option').nth(6).waitFor();
    const options = await page.getByRole('option').allTextContents();
    expect(options).toHaveLength(7);
    expect(options[0]).toBe('العملاءحسن أبو الساعة07701234567 · 1 دين');
    expect(options[1]).toContain('الموبايلات');
    expect(options[1]).toContain('356789012345678 · \u2066150,000–175,000\u2069');
    expect(options.slice(2).every((o) => o.includes('الأصناف') && o.includes('ساعات · متوفر'))).toBe(true);

    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.location.hash === '#/stock/phones/356789012345678');
    expect(await page.locator('.suggestions').count()).toBe(0);

    await page.keyboard.press('Control+k');
    await page.keyboard.type('ساعة');
    await page.getByRole('option').nth(6).waitFor();
    for (let i = 0; i < 9; i += 1) await page.keyboard.press('ArrowDown');
    expect(await page.locator('[aria-selected=true]').textContent()).toContain('ساعة رقم 5');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.location.hash === '#/stock');

    // A pointer press opens a hit too.
    await page.keyboard.press('Control+k');
    await page.keyboard.type('حسن');
    await page.getByRole('option', { name: /حسن أبو الساعة/ }).click();
    await page.waitForFunction((id) => window.location.hash === `#/customers/${id}`, customer.body.id);

    // "/" typed in a field is a character, not a jump to the search.
    await page.goto(`${front.url}#/settings`);
    await page.getByRole('button', { name: 'الرقم السري' }).click();
    await page.locator('input[name=pin-password]').type('a/b');
    expect(await page.locator('input[name=pin-password]').inputValue()).toBe('a/b');
  });

  it('counts the late debts on the debts entry', async () => {
    const { server, front, token } = await fresh_shop();
    const customer = await call(server, 'POST', '/api/customers', { name: 'زينب', phone: '' }, token);
    const late = await call(server, 'POST', '/api/debts', {
      customer_id: customer.body.id, total: 300000, kind: 'موبايل', monthly: 50000,
      alert_day: 5, due_day: 10, first_year: 2025, first_month: 1,
    }, token);
    expect(late.status).toBe(200);
    const { page } = await page_of(front, { token });
    await page.goto(front.url);
    const badge = page.locator('.side-nav .nav-badge');
    await badge.waitFor();
    expect([await badge.textContent(), await badge.getAttribute('title')]).toEqual(['1', 'ديون متأخرة']);
  });

  it('goes to a screen with the function keys and keeps the font size', async () => {
    const { front, token } = await fresh_shop();
    const { page } = await page_of(front, { token });
    await page.goto(front.url);
    await page.locator('.sidebar').waitFor();
    for (const [key, hash] of [['F1', '#/sales'], ['F2', '#/debts'], ['F3', '#/debts/new'], ['F4', '#/customers']]) {
      await page.keyboard.press(key);
      await page.waitForFunction((h) => window.location.hash === h, hash);
    }
    // The hash changes first; the side bar marks its entry on the render after.
    await page.locator('.side-nav a[aria-current=page]', { hasText: 'العملاء' }).waitFor();
    expect(await page.locator('.side-nav a[aria-current=page]').textContent()).toBe('العملاء');

    for (let i = 0; i < 8; i += 1) await page.getByRole('button', { name: 'تكبير الخط' }).click();
    expect(await page.evaluate(() => [document.documentElement.style.zoom, localStorage.getItem('dremo_font')])).toEqual(['1.375', '22']);
    await page.reload();
    await page.locator('.sidebar').waitFor();
    expect(await page.evaluate(() => document.documentElement.style.zoom)).toBe('1.375');
    for (let i = 0; i < 10; i += 1) await page.getByRole('button', { name: 'تصغير الخط' }).click();
    expect(await page.evaluate(() => localStorage.getItem('dremo_font'))).toBe('14');
    await page.screenshot({ path: shot_path('frame-small-font.png') });
    // A narrow window: one column, the side bar above, its shortcut line hidden.
    await page.setViewportSize({ width: 600, height: 900 });
    expect(await page.evaluate(() => getComputedStyle(document.querySelector('.sidebar .shortcuts')).display)).toBe('none');
    expect(await page.evaluate(() => getComputedStyle(document.querySelector('.sidebar')).position)).toBe('static');
    await page.screenshot({ path: shot_path('frame-600.png') });
  });

  it('signs out after ten minutes without input', async () => {
    const { front, token } = await fresh_shop();
    const { page } = await page_of(front, { token });
    await page.clock.install();
    await page.goto(front.url);
    await page.locator('.sidebar').waitFor();
    await page.clock.fastForward('09:00');
    await page.mouse.down();
    await page.mouse.up();
    await page.clock.fastForward('09:00');
    expect(await page.locator('.sidebar').count()).toBe(1);
    await page.clock.fastForward('01:05');
    await page.getByText('تسجيل الدخول').waitFor();
  });
});

describe('Frame.banners', () => {
  it.each([
    [{ state: 'backward', minutes: 1234 }, 'ساعة الحاسبة الرئيسية رجعت للخلف 1,234 دقيقة — الحفظ متوقف حتى يؤكد المدير التاريخ من الإعدادات'],
    [{ state: 'forward_jump', days: 46 }, 'تاريخ الحاسبة الرئيسية قفز 46 يومًا للأمام — الحفظ متوقف حتى يؤكد المدير التاريخ من الإعدادات'],
  ])('shows the clock state %j', async (clock, text) => {
    const { server, front, token } = await fresh_shop();
    const { page } = await page_of(front, { token });
    await page.route('**/api/health', async (route) => {
      const real = await (await fetch(new URL('/api/health', server.url))).json();
      await route.fulfill({ json: { ...real, clock } });
    });
    await page.goto(front.url);
    await page.locator('.main').getByRole('alert').filter({ hasText: text }).waitFor();
  });

  it('shows the offline banner and pill when the server stops', async () => {
    const { server, front, token } = await fresh_shop();
    const { page } = await page_of(front, { token });
    await page.goto(front.url);
    await page.locator('.pill-good').waitFor();
    await server.stop();
    await page.getByText('لا يوجد اتصال بالخادم — لا يمكن الحفظ حتى يعود الاتصال').waitFor({ timeout: 8000 });
    expect(await page.locator('.pill-bad').textContent()).toBe('غير متصل');
    await page.screenshot({ path: shot_path('frame-offline.png') });
  });
});
