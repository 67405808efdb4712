// The team screen and the sample staff question, in Chromium against a real
// dremo-server.
import { describe, expect, it } from 'vitest';
import { add_user, browser_suite, call, manager, shot_path } from '../support/browser.js';
import { add_person, sql } from '../support/shop-books.js';

const suite = browser_suite();

async function team(front, token) {
  const opened = await suite.page(front, { token });
  await opened.page.goto(`${front.url}#/team`);
  await opened.page.getByRole('heading', { name: 'الفريق', exact: true }).waitFor();
  return opened;
}

const card = (page, title) => page.locator('.card').filter({ has: page.getByRole('heading', { name: title, exact: true }) });

describe('Team.people', () => {
  it('adds a name as typed, stops and starts a person, and shows a refused name', async () => {
    const { server, front, token } = await suite.shop();
    const { page, sent } = await team(front, token);
    const people = card(page, 'الأشخاص');
    const add = people.getByRole('button', { name: 'إضافة' });
    const input = people.getByLabel('اسم جديد');
    await input.fill('   ');
    expect(await add.isDisabled()).toBe(true);
    await input.fill(' علي حسن ');
    await add.click();
    await page.getByText('تمت الإضافة').waitFor();
    expect(await input.inputValue()).toBe('');
    expect(JSON.parse(sent.find((r) => r.method === 'POST' && r.path === '/api/people').body)).toEqual({ name: ' علي حسن ' });

    const ali = people.locator('tr').filter({ hasText: 'علي حسن' });
    await ali.getByRole('button', { name: 'إيقاف' }).click();
    await ali.getByRole('button', { name: 'تفعيل' }).waitFor();
    expect(await ali.getAttribute('class')).toBe('stopped');
    await ali.getByRole('button', { name: 'تفعيل' }).click();
    await ali.getByRole('button', { name: 'إيقاف' }).waitFor();

    await input.fill(manager.display_name);
    await add.click();
    await people.locator('.form-error').filter({ hasText: 'القيمة مسجّلة مسبقًا' }).waitFor();
    expect(await input.inputValue()).toBe(manager.display_name);
    expect((await call(server, 'GET', '/api/people', undefined, token)).body).toHaveLength(2);
  });

  it('is read-only without people.manage', async () => {
    const { server, front, token } = await suite.shop();
    // A supervisor who manages accounts but not people.
    sql(server, "DELETE FROM role_permissions WHERE role = 'supervisor' AND perm = 'people.manage'");
    sql(server, "INSERT INTO role_permissions (role, perm) VALUES ('supervisor', 'users.manage')");
    const omar = await add_user(server, token, {
      username: 'omar', display_name: 'عمر', role: 'supervisor', password: 'amber-lake-pillow-58',
    });
    const { page } = await team(front, omar.token);
    const people = card(page, 'الأشخاص');
    await people.getByRole('cell', { name: manager.display_name }).waitFor();
    expect(await people.getByRole('button').count()).toBe(0);
    expect(await people.getByLabel('اسم جديد').count()).toBe(0);
    await card(page, 'حسابات الدخول').waitFor();

    // Nor is the admin role offered to a supervisor.
    await card(page, 'حسابات الدخول').getByRole('button', { name: '+ حساب جديد' }).click();
    const dialog = page.getByRole('dialog', { name: 'حساب جديد' });
    expect(await dialog.locator('.chip').allTextContents()).toEqual(['مشرف', 'موظف', 'مشاهد']);
  });
});

describe('Team.accounts', () => {
  it('prefills from a person, routes refusals to their fields, and saves', async () => {
    const { server, front, token } = await suite.shop();
    await add_person(server, token, 'سارة');
    const stopped = await add_person(server, token, 'كريم');
    await call(server, 'PUT', `/api/people/${stopped.id}`, { name: 'كريم', active: false, version: stopped.version }, token);
    const { page, sent } = await team(front, token);
    const accounts = card(page, 'حسابات الدخول');
    await accounts.getByText('أشخاص بلا حساب دخول:').waitFor();
    expect(await accounts.locator('.suggest-accounts button').allTextContents()).toEqual(['+ حساب لـسارة']);
    const mine = accounts.locator('tr').filter({ hasText: manager.display_name });
    expect(await mine.getByRole('button').textContent()).toBe('تعديل (أنت)');

    await accounts.getByRole('button', { name: '+ حساب لـسارة' }).click();
    const dialog = page.getByRole('dialog', { name: 'حساب جديد' });
    expect(await dialog.locator('input[name=display_name]').inputValue()).toBe('سارة');
    expect(await dialog.locator('input[name=username]').inputValue()).toBe('');
    expect(await dialog.getByRole('button', { name: 'موظف' }).getAttribute('aria-pressed')).toBe('true');
    expect(await dialog.locator('.chip').allTextContents()).toEqual(['مدير', 'مشرف', 'موظف', 'مشاهد']);

    const save = dialog.getByRole('button', { name: 'حفظ' });
    const refusals = [
      [{}, 'اسم المستخدم (بالإنجليزية)', 'اسم المستخدم'],
      [{ username: 'sara', password: 'short' }, 'كلمة مرور مؤقتة (8 على الأقل)', 'كلمة المرور'],
    ];
    for (const [values, label, words] of refusals) {
      for (const [name, value] of Object.entries(values)) await dialog.locator(`input[name=${name}]`).fill(value);
      await save.click();
      await dialog.locator('.field-bad .field-error').filter({ hasText: words }).waitFor();
      expect(await dialog.locator('.field-bad .field-label').allTextContents()).toEqual([label]);
      expect(await dialog.locator('.form-error').textContent()).toContain(words);
    }
    await dialog.locator('input[name=password]').fill('harbour-violet-candle-73');
    await save.click();
    await page.getByText('تم حفظ الحساب').waitFor();
    await dialog.waitFor({ state: 'detached' });
    const post = JSON.parse(sent.filter((r) => r.method === 'POST' && r.path === '/api/users').at(-1).body);
    expect(post).toEqual({ username: 'sara', display_name: 'سارة', role: 'employee', password: 'harbour-violet-candle-73', active: true });
    const sara = accounts.locator('tr').filter({ hasText: 'سارة' });
    expect(await sara.innerText()).toContain('موظف (لم يغيّر كلمة المرور بعد)');
    expect(await accounts.locator('.suggest-accounts').count()).toBe(0);
  });

  it('shows the lock only while it lasts, and an edit keeps the password and lifts the lock', async () => {
    const { server, front, token } = await suite.shop();
    const omar = await add_user(server, token, {
      username: 'omar', display_name: 'عمر', role: 'employee', password: 'amber-lake-pillow-58',
    });
    const until = new Date(Date.now() + 10 * 60000).toISOString().replace(/\.\d+Z$/, '+00:00');
    sql(server, `UPDATE users SET locked_until = '${until}', failed_logins = 5 WHERE id = ${omar.id}`);
    sql(server, "UPDATE users SET locked_until = '2020-01-01T00:00:00+00:00' WHERE username = 'manager'");
    const { page, sent } = await team(front, token);
    const accounts = card(page, 'حسابات الدخول');
    const row = accounts.locator('tr').filter({ hasText: 'عمر' });
    await row.waitFor();
    expect(await row.locator('.badge').textContent()).toBe('مقفل');
    expect(await accounts.locator('tr').filter({ hasText: manager.display_name }).locator('.badge').count()).toBe(0);
    await page.screenshot({ path: shot_path('team.png'), fullPage: true });

    await row.getByRole('button', { name: 'تعديل' }).click();
    const dialog = page.getByRole('dialog', { name: 'تعديل الحساب' });
    expect(await dialog.locator('input[name=username]').count()).toBe(0);
    expect(await dialog.getByRole('checkbox', { name: 'الحساب فعّال' }).isChecked()).toBe(true);
    await dialog.getByRole('button', { name: 'حفظ' }).click();
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => row.locator('.badge').count()).toBe(0);
    const put = JSON.parse(sent.find((r) => r.method === 'PUT' && r.path === `/api/users/${omar.id}`).body);
    expect(put).toMatchObject({ username: 'omar', password: null, role: 'employee', active: true, version: expect.any(Number) });
    expect(await call(server, 'POST', '/api/login', { username: 'omar', password: 'amber-lake-pillow-58', device: 't' }).then((a) => a.status)).toBe(200);

    // One's own role cannot be changed: the server's text stays in the form.
    await accounts.getByRole('button', { name: 'تعديل (أنت)' }).click();
    const own = page.getByRole('dialog', { name: 'تعديل الحساب' });
    await own.getByRole('button', { name: 'مشرف' }).click();
    await own.getByRole('button', { name: 'حفظ' }).click();
    await own.locator('.form-error').filter({ hasText: 'لا يمكنك إيقاف حسابك أو تغيير دورك بنفسك؛ اطلب ذلك من المدير' }).waitFor();
  });
});

describe('Team.sample staff question', () => {
  it('asks once, at the top of every screen, and hides the ticked names', async () => {
    const { server, front, token } = await suite.shop();
    sql(server, 'DELETE FROM people');
    const names = ['أحمد كريم', 'زينب علي', 'حسين جبار', 'مريم', 'مصطفى حسن'];
    const people = [];
    for (const name of names) people.push(await add_person(server, token, name));
    const { page, sent } = await suite.page(front, { token });
    await page.goto(`${front.url}#/cash`);
    const question = page.getByRole('region', { name: 'أسماء تجريبية في قائمة الأشخاص' });
    await question.waitFor();
    const hide = question.getByRole('button', { name: /^أخفِ المحدَّد/ });
    expect(await hide.textContent()).toBe('أخفِ المحدَّد (5)');
    for (const name of names) await question.getByRole('checkbox', { name }).uncheck();
    expect(await hide.isDisabled()).toBe(true);
    await question.getByRole('checkbox', { name: 'مريم' }).check();
    await question.getByRole('checkbox', { name: 'مصطفى حسن' }).check();
    expect(await hide.textContent()).toBe('أخفِ المحدَّد (2)');
    await hide.click();
    await page.getByText('أُخفيت الأسماء').waitFor();
    await question.waitFor({ state: 'detached' });
    expect(JSON.parse(sent.find((r) => r.method === 'POST' && r.path === '/api/people/sample').body)).toEqual({
      hide: [people[3].id, people[4].id],
    });
    const active = (await call(server, 'GET', '/api/people', undefined, token)).body.filter((p) => p.active).map((p) => p.name);
    expect(active.sort()).toEqual(names.slice(0, 3).sort());
    await page.reload();
    await page.getByRole('heading', { name: 'السحوبات والمصاريف' }).waitFor();
    await page.waitForTimeout(400);
    expect(await question.count()).toBe(0);
  });
});
