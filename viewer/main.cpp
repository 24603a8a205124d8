// orrery: the interactive planetary-system viewer. Start-up on the console
// (key help, Work File prompt, first load), then the GLUT window, whose event
// loop never returns; the menu's "exit" ends the process.
#include <GL/freeglut.h>

#include "scenario/scenario.h"
#include "viewer.h"

int main(int argc, char** argv)
{
    Tune_Allocator();
    Start_Up();

    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(1200, 700);
    glutInitWindowPosition(100, 100);
    glutCreateWindow(argv[0]);
    Init_Scene();
    glutDisplayFunc(Display_Frame);
    glutReshapeFunc(On_Reshape);
    glutKeyboardFunc(On_Key_Down);
    glutKeyboardUpFunc(On_Key_Up);
    Build_Menu();
    glutMainLoop();
    return 0;
}
