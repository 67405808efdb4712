// Goods, people and customers put into a test shop through its API.
import { afterEach, beforeAll } from 'vitest';
import { ok } from './debts.js';
import { file_shop, open_page, record_api } from './browser.js';

// One shop (server and front) and one Chromium for a whole test file; each
// test's pages are closed after it. `fill` puts the file's goods in.
export function shop_for_file(fill = async () => ({})) {
  const shop = file_shop();
  const contexts = [];
  beforeAll(async () => {
    Object.assign(shop, await fill(shop.server, shop.token));
  }, 120000);
  afterEach(async () => {
    while (contexts.length) await contexts.pop().close();
  });
  // Opens the application at a hash route, signed in with the token.
  shop.open = async (hash, { token = shop.token, viewport } = {}) => {
    const opened = await open_page(shop.browser, shop.front.url, { token, viewport });
    contexts.push(opened.context);
    const sent = record_api(opened.page);
    await opened.page.goto(`${shop.front.url}#/${hash}`);
    return { ...opened, sent };
  };
  return shop;
}

export function add_item(server, token, item) {
  const body = { category: 'accessory', unit: 'piece', quantity: 10, unit_cost: 1000, sale_price: 2500, ...item };
  return ok(server, token, 'POST', '/api/items', body);
}

export function add_phone(server, token, phone) {
  const body = {
    brand: 'Samsung', model: 'A15', specs: '', condition: 'new', cost: 200000, price_min: 250000,
    price_max: 300000, seller_name: '', seller_phone: '', opening: false, ...phone,
  };
  return ok(server, token, 'POST', '/api/phones', body);
}

export { add_person } from './shop-books.js';
export { customer as add_customer } from './debts.js';

export function stop_item(server, token, item) {
  const body = { name: item.name, sale_price: item.sale_price, active: false, version: item.version };
  return ok(server, token, 'PUT', `/api/items/${item.id}`, body);
}

export const get = (server, token, route) => ok(server, token, 'GET', route);

export const posts_to = (sent, path) => sent.filter((r) => r.method === 'POST' && r.path === path);
