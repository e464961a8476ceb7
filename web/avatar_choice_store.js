// Remembers the avatar file the person chose last, in this browser (IndexedDB), so the page
// opens with it next time.
const DB_NAME = 'orvane-avatar-view';
const STORE = 'choice';
const KEY = 'last-avatar';

function open() {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(DB_NAME, 1);
    request.onupgradeneeded = () => request.result.createObjectStore(STORE);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

async function transact(mode, action) {
  const db = await open();
  return new Promise((resolve, reject) => {
    const request = action(db.transaction(STORE, mode).objectStore(STORE));
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  }).finally(() => db.close());
}

// { name, bytes } or undefined.
export const loadChoice = () => transact('readonly', (store) => store.get(KEY));
export const saveChoice = (name, bytes) =>
  transact('readwrite', (store) => store.put({ name, bytes }, KEY));
export const forgetChoice = () => transact('readwrite', (store) => store.delete(KEY));
