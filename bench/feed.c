/* Runs a program with a file on its standard input, so that hyperfine can time commands that
 * read a request without a shell around them: feed INPUT PROGRAM [ARGUMENT...]. The program
 * replaces this one (no extra process), and both sides of every comparison go through it. */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    fputs("usage: feed INPUT PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0 || dup2(fd, STDIN_FILENO) < 0) {
    perror(argv[1]);
    return 2;
  }
  close(fd);
  execv(argv[2], argv + 2);
  perror(argv[2]);
  return 127;
}
