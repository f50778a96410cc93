// Lines that test the terminal's reader, served from the folder only (the test's development
// server has no such file, so its race of a reload against the clipboard's answer is not slowed
// down): a console line of 10 MB, a group and a thrown object.
'use strict';
console.log('page: big %s', 'z'.repeat(10 * 1024 * 1024));
console.group('page: group');
console.log('page: in the group');
console.groupEnd();
setTimeout(() => { throw {code: 42}; });
