// emscripten 3.1.6 hands symlinkat's two names to the file system as the
// addresses they lie at, not as text, so every symbolic link fails. The same
// call with the names read.
mergeInto(LibraryManager.library, {
  __syscall_symlinkat__deps: ['$FS', '$SYSCALLS'],
  __syscall_symlinkat: function(target, newdirfd, linkpath) {
    try {
      target = SYSCALLS.getStr(target);
      linkpath = SYSCALLS.calculateAt(newdirfd, SYSCALLS.getStr(linkpath));
      FS.symlink(target, linkpath);
      return 0;
    } catch (e) {
      if (typeof FS == 'undefined' || !(e instanceof FS.ErrnoError)) throw e;
      return -e.errno;
    }
  },
});
