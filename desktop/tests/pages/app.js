// The test page's one module script.
window.moduleRan = true;
document.getElementById('root').textContent = 'جاهز';
window.clicks = 0;
document.getElementById('remind').addEventListener('click', () => {
  window.clicks += 1;
  window.open('https://wa.me/9647700000001?text=x', '_blank', 'noopener,noreferrer');
});
